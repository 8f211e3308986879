#pragma once
// The table of commands that pages may invoke, from which origins and from
// which windows. Built once at start-up from the capability data (src/config)
// and read-only afterwards; the page bridge consults it for every call.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wildcard.h"
#include "url/pattern/pattern.h"
#include "url/url.h"

namespace vq::acl {

// Who is calling: the program's own content (local) or a web page (remote,
// with its URL).
struct CallOrigin {
  static CallOrigin local() { return CallOrigin{true, nullptr}; }
  static CallOrigin remote(const url::Url& url) { return CallOrigin{false, &url}; }
  bool is_local;
  const url::Url* url;  // set when remote
};

struct ExecutionContext {
  bool is_local = true;
  // Remote only: the compiled pattern and its source text.
  std::shared_ptr<const url::pattern::UrlPattern> pattern;
  std::string pattern_source;

  bool matches(const CallOrigin& origin) const;
};

// A window or webview label pattern, compiled when the table is built.
using LabelPattern = base::WildcardPattern;

struct GrantEntry {
  ExecutionContext context;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  std::optional<uint64_t> scope_id;

  bool matches_labels(std::string_view window, std::string_view webview) const;
};

struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

class PermissionTable {
 public:
  using Entries = std::vector<GrantEntry>;
  using CommandMap = std::map<std::string, Entries, std::less<>>;

  // The entries of one command that match a call; `mask` has bit i set for
  // entries[i]. Refusals never allocate.
  struct Access {
    const Entries* entries = nullptr;
    uint64_t mask = 0;
    bool granted() const { return mask != 0; }
    Entries matching() const;  // copies the matching entries, in table order
  };

  // Denied entries whose context matches the origin refuse the call; then the
  // allowed entries whose context matches the origin and whose webview or
  // window label pattern matches the caller's label remain.
  Access resolve(std::string_view command, std::string_view window, std::string_view webview,
                 const CallOrigin& origin) const;

  // Scope entries named by matching grant entries, and a service's own scope.
  // An entry naming a scope id the table lacks is a table that contradicts
  // itself: fatal ("missing command scope for key {id}").
  Scope command_scope(const Entries& matching) const;
  Scope service_scope(std::string_view service) const;

  CommandMap allowed;
  CommandMap denied;
  std::map<uint64_t, Scope> command_scopes;
  std::map<std::string, Scope, std::less<>> service_scopes;
  bool has_app_manifest = false;
};

}  // namespace vq::acl
