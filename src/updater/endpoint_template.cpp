/*
 * Fills the placeholders of an endpoint URL by text replacement on its serialised form, then
 * parses the result again, so a URL broken by a value comes back as an error.
 */
#include "updater/endpoint_template.h"

#include "url/percent_encoding.h"

namespace vq::updater {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Steps over the inserted text, so a value that contains the placeholder is not expanded again
    // and the loop ends.
    pos += to.size();
  }
}

}  // namespace

std::string version_in_url(const base::Version& version) {
  return url::percent_encode(version.to_string(), url::kVersionInUrlEncodeSet);
}

base::Result<url::Url> fill_endpoint_template(const url::Url& endpoint,
                                              const TemplateValues& values) {
  std::string s = endpoint.href();
  // Serialising a URL percent-encodes braces in the path but leaves them in the query, so both
  // spellings are replaced.
  replace_all(s, "%7B%7Bcurrent_version%7D%7D", values.current_version);
  replace_all(s, "%7B%7Btarget%7D%7D", values.target);
  replace_all(s, "%7B%7Barch%7D%7D", values.arch);
  replace_all(s, "%7B%7Bbundle_type%7D%7D", values.bundle_type);
  replace_all(s, "{{current_version}}", values.current_version);
  replace_all(s, "{{target}}", values.target);
  replace_all(s, "{{arch}}", values.arch);
  replace_all(s, "{{bundle_type}}", values.bundle_type);
  return url::Url::parse(s);
}

}  // namespace vq::updater
