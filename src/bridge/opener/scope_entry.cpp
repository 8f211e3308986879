/*
 * Reads the allow and deny lists from JSON into typed entries and decides which `with` values an
 * entry admits. read_opener_scope hands each value to read_scope_entry, which reads the app rule
 * first and then a URL or path pattern. The first failure travels up and ends the reading, so a
 * caller gets both lists complete or an error.
 */
#include "bridge/opener/scope_entry.h"

#include "json/describe.h"

namespace vq::bridge::opener {

bool AppRule::admits(const std::optional<std::string>& with) const {
  switch (kind_) {
    case Kind::kDefaultOnly:
      return !with.has_value();
    case Kind::kAny:
      return true;
    case Kind::kNone:
      return false;
    case Kind::kExact:
      // The text must be equal as a whole: a rule for `viewer` does not admit `/usr/bin/viewer`.
      return with.has_value() && *with == app_;
  }
  // Every kind has returned above; a value outside the enum would be refused.
  return false;
}

namespace {

base::Result<AppRule> read_app_rule(const nlohmann::json& entry) {
  auto it = entry.find("app");
  if (it == entry.end() || it->is_null()) return AppRule::default_only();
  if (it->is_boolean()) return it->get<bool>() ? AppRule::any() : AppRule::none();
  if (it->is_string()) return AppRule::exactly(it->get<std::string>());
  return json::invalid_type(*it, "a boolean or a string");
}

base::Result<std::string> read_text(const nlohmann::json& value) {
  if (!value.is_string()) return json::invalid_type(value, "a string");
  return value.get<std::string>();
}

}  // namespace

base::Result<ScopeEntry> read_scope_entry(const nlohmann::json& value,
                                          const PathVariables& variables) {
  if (!value.is_object()) return json::invalid_type(value, "a map with a `url` or a `path`");
  auto app = VQ_TRY(read_app_rule(value));
  // `url` wins when both keys are present, and `path` is then not even checked for its type.
  if (auto url = value.find("url"); url != value.end()) {
    auto text = VQ_TRY(read_text(*url));
    return ScopeEntry(UrlScopeEntry{base::WildcardPattern(text), app});
  }
  if (auto path = value.find("path"); path != value.end()) {
    auto text = VQ_TRY(read_text(*path));
    // Expanded once here, so later matching sees a finished pattern. An unknown variable makes the
    // entry, and with it the whole scope, fail to read.
    auto expanded = VQ_TRY(expand_path_variables(text, variables));
    return ScopeEntry(PathScopeEntry{std::move(expanded), app});
  }
  return base::make_error("expected a map with a `url` or a `path`");
}

base::Result<OpenerScope> read_opener_scope(const std::vector<nlohmann::json>& allow,
                                            const std::vector<nlohmann::json>& deny,
                                            const PathVariables& variables) {
  OpenerScope scope;
  auto read_list = [&variables](const std::vector<nlohmann::json>& values,
                                std::vector<ScopeEntry>& out) -> base::Status {
    for (const auto& value : values) {
      auto entry = read_scope_entry(value, variables);
      if (!entry) return base::make_error("error deserializing scope: " + entry.message());
      out.push_back(std::move(entry).value());
    }
    return {};
  };
  VQ_TRY(read_list(allow, scope.allow));
  VQ_TRY(read_list(deny, scope.deny));
  return scope;
}

}  // namespace vq::bridge::opener
