#pragma once
// The opener's scope: allow and deny lists of entries that say which URLs or
// paths the page may open, and with which applications.
//
// An entry is a JSON object, either {"url": <wildcard pattern>, "app": ...}
// or {"path": <path pattern>, "app": ...}. `app` decides which `with` values
// (the application to open with) the entry admits:
//   absent or null  only calls without `with`
//   true            any `with`, and calls without it
//   false           nothing: the entry never matches
//   a text          only calls whose `with` is exactly that text

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/wildcard.h"
#include "bridge/opener/path_variables.h"

namespace vq::bridge::opener {

class AppRule {
 public:
  static AppRule default_only() { return AppRule(Kind::kDefaultOnly, {}); }
  static AppRule any() { return AppRule(Kind::kAny, {}); }
  static AppRule none() { return AppRule(Kind::kNone, {}); }
  static AppRule exactly(std::string app) { return AppRule(Kind::kExact, std::move(app)); }

  bool admits(const std::optional<std::string>& with) const;

 private:
  enum class Kind { kDefaultOnly, kAny, kNone, kExact };
  AppRule(Kind kind, std::string app) : kind_(kind), app_(std::move(app)) {}
  Kind kind_;
  std::string app_;
};

struct UrlScopeEntry {
  base::WildcardPattern url;
  AppRule app;
};

struct PathScopeEntry {
  std::string path;  // path variables already replaced
  AppRule app;
};

using ScopeEntry = std::variant<UrlScopeEntry, PathScopeEntry>;

struct OpenerScope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

// One entry. Errors carry the reason alone, e.g. "invalid type: integer `5`,
// expected a string".
base::Result<ScopeEntry> read_scope_entry(const nlohmann::json& value,
                                          const PathVariables& variables);

// Both lists. Error: "error deserializing scope: {reason}" for the first entry
// that does not read.
base::Result<OpenerScope> read_opener_scope(const std::vector<nlohmann::json>& allow,
                                            const std::vector<nlohmann::json>& deny,
                                            const PathVariables& variables);

}  // namespace vq::bridge::opener
