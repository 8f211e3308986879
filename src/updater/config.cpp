/*
 * Turns the updater's JSON settings into a Config, reporting the first problem as an error. Text
 * is parsed together with the list of its repeated keys, and read_fields then matches each object
 * key against a table of names and aliases and passes the field's index to a callback that checks
 * and stores the value. The top level and the nested windows object share this path, and their
 * callbacks depend on the order of their tables. Required fields and endpoint schemes are checked
 * once the whole object has been read.
 */
#include "updater/config.h"

#include <array>

#include "json/describe.h"
#include "json/text.h"

namespace vq::updater {
namespace {

// One field of a settings object, known by its name and optional alias.
struct FieldName {
  std::string_view name;
  // Empty when the field has no second spelling.
  std::string_view alias;
};

// Reads an object field by field in key order, refusing a field given twice
// (by its name and its alias, or by one of them twice in the raw text).
template <std::size_t N, class OnField>
base::Status read_fields(const nlohmann::json& object, std::string_view pointer,
                         const std::set<std::string>& duplicate_keys,
                         const std::array<FieldName, N>& fields, OnField&& on_field) {
  // One flag per field, not per key, so a name and its alias share it. With "install-mode" and
  // "installMode" both present, the second one met finds the flag set.
  std::array<bool, N> seen{};
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    for (std::size_t i = 0; i < N; ++i) {
      // An empty alias is skipped explicitly, or an empty key in the object would match a field
      // that has no alias.
      if (key != fields[i].name && (fields[i].alias.empty() || key != fields[i].alias)) continue;
      // The parsed object holds each key once, so repeats in the raw text show up only in
      // duplicate_keys. They are looked up by pointer: "/windows" and "installMode" give
      // "/windows/installMode".
      if (seen[i] || duplicate_keys.count(json::pointer_append(pointer, key))) {
        return json::duplicate_field(fields[i].name);
      }
      seen[i] = true;
      // Runs after the field is marked as seen; an error from the callback stops the reading, and
      // later keys are not looked at.
      VQ_TRY(on_field(i, it.value()));
      break;
    }
  }
  return {};
}

base::Result<bool> read_bool(const nlohmann::json& v) {
  if (!v.is_boolean()) return json::invalid_type(v, "a boolean");
  return v.get<bool>();
}

base::Result<std::string> read_string(const nlohmann::json& v) {
  if (!v.is_string()) return json::invalid_type(v, "a string");
  return v.get<std::string>();
}

base::Result<std::vector<std::string>> read_string_list(const nlohmann::json& v) {
  if (!v.is_array()) return json::invalid_type(v, "a sequence");
  std::vector<std::string> out;
  for (const nlohmann::json& item : v) {
    // One bad item fails the whole list; no partial list is returned.
    auto s = VQ_TRY(read_string(item));
    out.push_back(std::move(s));
  }
  return out;
}

base::Result<std::vector<url::Url>> read_url_list(const nlohmann::json& v) {
  if (!v.is_array()) return json::invalid_type(v, "a sequence");
  std::vector<url::Url> out;
  for (const nlohmann::json& item : v) {
    if (!item.is_string()) return json::invalid_type(item, "a string representing an URL");
    auto url = VQ_TRY(url::Url::parse(item.get<std::string>()));
    out.push_back(std::move(url));
  }
  return out;
}

base::Result<WindowsUpdateInstallMode> read_install_mode(const nlohmann::json& v) {
  if (!v.is_string()) return json::invalid_type(v, "a string");
  // get_ref throws on a type mismatch, so the string check has to come first.
  const auto& s = v.get_ref<const std::string&>();
  // Compares with install_mode_name, so reading and naming share one spelling. A new mode must be
  // added to this list and to the error text below as well as to the switch.
  for (auto mode : {WindowsUpdateInstallMode::kBasicUi, WindowsUpdateInstallMode::kQuiet,
                    WindowsUpdateInstallMode::kPassive}) {
    if (s == install_mode_name(mode)) return mode;
  }
  return json::unknown_variant(s, "one of `basicUi`, `quiet`, `passive`");
}

// Fields that are absent keep the defaults of WindowsConfig, so an empty object gives no installer
// arguments and the passive mode.
base::Result<WindowsConfig> read_windows(const nlohmann::json& v,
                                         const std::set<std::string>& dups) {
  if (!v.is_object()) return json::invalid_type(v, "struct WindowsConfig");
  static constexpr std::array<FieldName, 2> kFields{{
      {"installerArgs", "installer-args"},
      {"installMode", "install-mode"},
  }};
  WindowsConfig out;
  auto st =
      read_fields(v, "/windows", dups, kFields, [&](std::size_t i, const nlohmann::json& value) {
        // The index follows kFields: 0 is installerArgs and 1 is installMode. Reordering the table
        // means changing this branch too.
        if (i == 0) {
          auto args = read_string_list(value);
          if (!args) return base::Status(std::move(args).error());
          out.installer_args = std::move(args).value();
        } else {
          auto mode = read_install_mode(value);
          if (!mode) return base::Status(std::move(mode).error());
          out.install_mode = *mode;
        }
        return base::Status();
      });
  if (!st) return st.error();
  return out;
}

}  // namespace

std::string_view install_mode_name(WindowsUpdateInstallMode mode) {
  switch (mode) {
    case WindowsUpdateInstallMode::kBasicUi:
      return "basicUi";
    case WindowsUpdateInstallMode::kQuiet:
      return "quiet";
    case WindowsUpdateInstallMode::kPassive:
      return "passive";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

base::Result<Config> parse_config(const nlohmann::json& value,
                                  const std::set<std::string>& duplicate_keys) {
  if (!value.is_object()) return json::invalid_type(value, "struct Config");
  static constexpr std::array<FieldName, 6> kFields{{
      {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"},
      {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"},
      {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"},
      {"endpoints", ""},
      {"pubkey", ""},
      {"windows", ""},
  }};
  Config config;
  // Records that the key was present, so an empty pubkey is not reported as a missing one.
  bool have_pubkey = false;
  auto st =
      read_fields(value, "", duplicate_keys, kFields, [&](std::size_t i, const nlohmann::json& v) {
        // The cases are positions in kFields; the first three are the boolean switches and share
        // one reader.
        switch (i) {
          case 0:
          case 1:
          case 2: {
            auto b = read_bool(v);
            if (!b) return base::Status(std::move(b).error());
            (i == 0   ? config.dangerous_insecure_transport_protocol
             : i == 1 ? config.dangerous_accept_invalid_certs
                      : config.dangerous_accept_invalid_hostnames) = *b;
            break;
          }
          case 3: {
            auto urls = read_url_list(v);
            if (!urls) return base::Status(std::move(urls).error());
            config.endpoints = std::move(urls).value();
            break;
          }
          case 4: {
            auto s = read_string(v);
            if (!s) return base::Status(std::move(s).error());
            config.pubkey = std::move(s).value();
            have_pubkey = true;
            break;
          }
          case 5: {
            // An explicit null is the same as leaving the key out: config.windows stays empty.
            if (v.is_null()) break;
            auto w = read_windows(v, duplicate_keys);
            if (!w) return base::Status(std::move(w).error());
            config.windows = std::move(w).value();
            break;
          }
        }
        return base::Status();
      });
  if (!st) return st.error();
  if (!have_pubkey) return json::missing_field("pubkey");
  // Needs both the endpoints and the insecure-transport switch, so it waits until all fields are
  // in.
  if (auto valid =
          validate_endpoints(config.endpoints, config.dangerous_insecure_transport_protocol);
      !valid) {
    return valid.error();
  }
  return config;
}

// Starting from text matters for duplicates: parse_config given only a JSON value has an empty set
// and cannot notice a key written twice.
base::Result<Config> parse_config_text(std::string_view text) {
  auto doc = VQ_TRY(json::parse_document(text));
  return parse_config(doc.value, doc.duplicate_keys);
}

// An empty list passes. With the switch on, no scheme is looked at; otherwise a single endpoint
// that is not https refuses the whole list.
base::Status validate_endpoints(const std::vector<url::Url>& endpoints,
                                bool dangerous_insecure_transport_protocol) {
  if (dangerous_insecure_transport_protocol) return {};
  for (const url::Url& url : endpoints) {
    if (url.scheme != "https") {
      return base::make_error(
          "The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
  return {};
}

}  // namespace vq::updater
