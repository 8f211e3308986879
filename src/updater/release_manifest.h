#pragma once
// The release manifest served by an update endpoint, in its static form
// (`platforms`, one entry per platform key) or dynamic form (top-level `url`
// and `signature` for every platform).

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "base/rfc3339.h"
#include "base/semver.h"
#include "url/url.h"

namespace vq::updater {

struct ReleaseManifestPlatform {
  url::Url url;
  std::string signature;  // base64 of a minisign signature file
};

struct RemoteRelease {
  base::Version version;
  std::optional<std::string> notes;
  std::optional<base::OffsetDateTime> pub_date;
  // Dynamic: one entry for every platform. Static: by platform key.
  std::variant<ReleaseManifestPlatform, std::map<std::string, ReleaseManifestPlatform>> data;

  bool is_static() const { return data.index() == 1; }

  // The entry's URL, respectively signature, for a platform key; a static
  // manifest without the key fails with "the platform `{key}` was not found
  // in the response `platforms` object".
  base::Result<url::Url> download_url(std::string_view key) const;
  base::Result<std::string> signature(std::string_view key) const;
};

// Reads a manifest from its JSON value. Keys: version (alias name, required,
// leading lower-case v letters dropped), notes, pub_date (RFC 3339),
// platforms, url, signature; others are ignored. A field given twice, by
// `version` and `name` or by one key twice in the raw text (`duplicate_keys`,
// JSON pointers as json::parse_document records them), is "duplicate field
// `{name}`", in a platform entry too. Other texts: "missing field
// `version`", "invalid type: ...", "invalid value for `pub_date`: {reason}",
// "the `url` field was not set on the updater response", "the `signature`
// field was not set on the updater response", and those of the version and
// URL parsers.
base::Result<RemoteRelease> parse_release_manifest(
    const nlohmann::json& value, const std::set<std::string>& duplicate_keys = {});

// A developer's rendering for the log.
std::string debug_string(const RemoteRelease& release);

}  // namespace vq::updater
