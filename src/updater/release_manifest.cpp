/*
 * Turns a manifest's JSON value into a RemoteRelease, answers per-platform lookups on it and
 * renders it for the log. Parsing has two phases: a loop over the keys reads each known field into
 * an optional, then the checks after it decide which fields are required and whether the data is
 * the platform map or a single entry. The first error ends the parse, so a partly filled release
 * is never returned. Both lookups go through find_entry, which hides the difference between the
 * two forms.
 */
#include "updater/release_manifest.h"

#include <fmt/format.h>

#include "json/describe.h"
#include "json/text.h"

namespace vq::updater {
namespace {

// Null counts as absent and gives an empty optional; any other non-string is an error.
base::Result<std::optional<std::string>> read_optional_string(const nlohmann::json& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return json::invalid_type(v, "a string");
  return std::optional<std::string>(v.get<std::string>());
}

base::Result<url::Url> read_url(const nlohmann::json& v) {
  if (!v.is_string()) return json::invalid_type(v, "a string representing an URL");
  return url::Url::parse(v.get_ref<const std::string&>());
}

// Keys given twice in the raw text, as JSON pointers.
struct DuplicateKeys {
  // Held by reference, so the caller's set must outlive this object; parse_release_manifest keeps
  // it as a local within the call that received the set.
  const std::set<std::string>& pointers;
  bool contains(std::string_view pointer, std::string_view key) const {
    // For the pointer "/platforms/linux" and the key "url" this looks up "/platforms/linux/url";
    // an empty pointer addresses the top level.
    return pointers.count(json::pointer_append(pointer, key)) != 0;
  }
};

base::Result<ReleaseManifestPlatform> read_platform(const nlohmann::json& v,
                                                    const DuplicateKeys& duplicates,
                                                    const std::string& pointer) {
  if (!v.is_object()) return json::invalid_type(v, "struct ReleaseManifestPlatform");
  std::optional<url::Url> url;
  std::optional<std::string> signature;
  for (auto it = v.begin(); it != v.end(); ++it) {
    // Limited to the two fields read here: a repeated unknown key in an entry is ignored like any
    // other unknown key.
    if ((it.key() == "url" || it.key() == "signature") && duplicates.contains(pointer, it.key())) {
      return json::duplicate_field(it.key());
    }
    if (it.key() == "url") {
      // Unlike the top-level url, a null here is a type error, because an entry needs both of its
      // fields.
      url = VQ_TRY(read_url(it.value()));
    } else if (it.key() == "signature") {
      if (!it.value().is_string()) return json::invalid_type(it.value(), "a string");
      signature = it.value().get<std::string>();
    }
  }
  if (!url) return json::missing_field("url");
  if (!signature) return json::missing_field("signature");
  return ReleaseManifestPlatform{std::move(*url), std::move(*signature)};
}

base::Result<base::Version> read_version(const nlohmann::json& v) {
  if (!v.is_string()) return json::invalid_type(v, "a string");
  return base::Version::parse_v_prefixed(v.get_ref<const std::string&>());
}

base::Error platform_not_found(std::string_view key) {
  return base::make_error(
      fmt::format("the platform `{}` was not found in the response `platforms` object", key));
}

// The pointer refers into r and stays valid only while r.data is unchanged. A dynamic release
// matches every key, so null means a static release without that key.
const ReleaseManifestPlatform* find_entry(const RemoteRelease& r, std::string_view key) {
  if (const auto* dynamic = std::get_if<ReleaseManifestPlatform>(&r.data)) return dynamic;
  const auto& platforms = std::get<1>(r.data);
  auto it = platforms.find(std::string(key));
  return it == platforms.end() ? nullptr : &it->second;
}

std::string debug_optional(const std::optional<std::string>& s) {
  return s ? fmt::format("Some({:?})", *s) : "None";
}

std::string debug_platform(const ReleaseManifestPlatform& p) {
  return fmt::format("ReleaseManifestPlatform {{ url: {:?}, signature: {:?} }}", p.url.href(),
                     p.signature);
}

}  // namespace

base::Result<url::Url> RemoteRelease::download_url(std::string_view key) const {
  const auto* entry = find_entry(*this, key);
  if (entry == nullptr) return platform_not_found(key);
  return entry->url;
}

base::Result<std::string> RemoteRelease::signature(std::string_view key) const {
  const auto* entry = find_entry(*this, key);
  if (entry == nullptr) return platform_not_found(key);
  return entry->signature;
}

base::Result<RemoteRelease> parse_release_manifest(const nlohmann::json& value,
                                                   const std::set<std::string>& duplicate_keys) {
  if (!value.is_object()) return json::invalid_type(value, "struct InnerRemoteRelease");
  const DuplicateKeys duplicates{duplicate_keys};

  std::optional<base::Version> version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, ReleaseManifestPlatform>> platforms;
  std::optional<url::Url> url;
  std::optional<std::string> signature;

  // Keys in byte order; the first faulty one decides the error.
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    const nlohmann::json& v = it.value();
    const bool known = key == "version" || key == "name" || key == "notes" || key == "pub_date" ||
                       key == "platforms" || key == "url" || key == "signature";
    // The raw text's earlier value is gone from `value`; reading on would
    // take the last one silently.
    if (known && duplicates.contains("", key)) {
      // Both spellings fill the same field, so a repeated "name" is reported as "version".
      return json::duplicate_field(key == "name" ? "version" : key);
    }
    if (key == "version" || key == "name") {
      // Catches "name" and "version" given once each, which the duplicate set does not record.
      // "name" sorts first, so the error arises on reaching "version".
      if (version) return json::duplicate_field("version");
      version = VQ_TRY(read_version(v));
    } else if (key == "notes" || key == "pub_date" || key == "signature") {
      auto s = VQ_TRY(read_optional_string(v));
      (key == "notes" ? notes : key == "pub_date" ? pub_date : signature) = std::move(s);
    } else if (key == "platforms") {
      // Null is treated as absent: the manifest then falls to the dynamic form and needs url and
      // signature.
      if (v.is_null()) continue;
      if (!v.is_object()) return json::invalid_type(v, "a map");
      std::map<std::string, ReleaseManifestPlatform> entries;
      for (auto p = v.begin(); p != v.end(); ++p) {
        // Every entry is read, whatever platform is running, so one malformed entry fails the
        // whole manifest.
        auto entry = VQ_TRY(
            read_platform(p.value(), duplicates, json::pointer_append("/platforms", p.key())));
        entries.emplace(p.key(), std::move(entry));
      }
      platforms = std::move(entries);
    } else if (key == "url") {
      if (v.is_null()) continue;
      url = VQ_TRY(read_url(v));
    }
  }
  if (!version) return json::missing_field("version");

  RemoteRelease release;
  release.version = std::move(*version);
  release.notes = std::move(notes);
  // Parsed only after the loop, so a wrongly typed field or a missing version is reported ahead of
  // a bad date.
  if (pub_date) {
    auto date = base::parse_rfc3339(*pub_date);
    if (!date) {
      return base::make_error(fmt::format("invalid value for `pub_date`: {}", date.message()));
    }
    release.pub_date = *date;
  }
  // The map wins when both forms are given; a top-level url and signature are then dropped, though
  // a malformed one has already failed in the loop. An empty map still counts as static, and every
  // lookup on it fails.
  if (platforms) {
    release.data = std::move(*platforms);
  } else {
    if (!url) return base::make_error("the `url` field was not set on the updater response");
    if (!signature) {
      return base::make_error("the `signature` field was not set on the updater response");
    }
    release.data = ReleaseManifestPlatform{std::move(*url), std::move(*signature)};
  }
  return release;
}

std::string debug_string(const RemoteRelease& r) {
  std::string data;
  if (const auto* dynamic = std::get_if<ReleaseManifestPlatform>(&r.data)) {
    data = fmt::format("Dynamic({})", debug_platform(*dynamic));
  } else {
    data = "Static { platforms: {";
    bool first = true;
    for (const auto& [key, entry] : std::get<1>(r.data)) {
      data += fmt::format("{}{:?}: {}", first ? "" : ", ", key, debug_platform(entry));
      first = false;
    }
    data += "} }";
  }
  std::string date = "None";
  if (r.pub_date) {
    auto formatted = base::format_rfc3339(*r.pub_date);
    // A date that cannot be formatted is shown as Some(?), so rendering itself has no error to
    // return.
    date = formatted ? fmt::format("Some({})", *formatted) : "Some(?)";
  }
  return fmt::format("RemoteRelease {{ version: {}, notes: {}, pub_date: {}, data: {} }}",
                     r.version.to_string(), debug_optional(r.notes), date, data);
}

}  // namespace vq::updater
