#pragma once
// Filling the variables of an update-endpoint URL: {{current_version}},
// {{target}}, {{arch}} and {{bundle_type}}, in their percent-encoded spelling
// (the URL parser encodes braces in paths) and then as written (queries keep
// them).

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/semver.h"
#include "url/url.h"

namespace vq::updater {

struct TemplateValues {
  std::string current_version;  // already percent-encoded
  std::string target;
  std::string arch;
  std::string bundle_type;
};

// The version as it goes into the URL: canonical text with C0 controls, DEL,
// '+' and non-ASCII bytes percent-encoded ("1.0.0+5" -> "1.0.0%2B5").
std::string version_in_url(const base::Version& version);

// Replaces the variables in the endpoint's serialisation and parses the
// result; the URL parser's error when it is no longer a URL.
base::Result<url::Url> fill_endpoint_template(const url::Url& endpoint,
                                              const TemplateValues& values);

}  // namespace vq::updater
