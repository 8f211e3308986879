/*
 * Turns embedded JSON files into the table of allowed and denied commands. Manifests are read
 * first, into a vocabulary of named permissions and sets; each capability then names entries of
 * it, which are expanded and written as one grant per command and context. While capabilities are
 * resolved, the granted permissions are pointers into the vocabulary, so it must outlive that step
 * unchanged. A single counter numbers the scopes across the capability files, which keeps their
 * ids distinct. The first error ends the whole resolution.
 */
#include "config/permission_table.h"

#include <fmt/format.h>

#include <map>
#include <set>

#include "config/build_settings.h"

namespace vq::config {

// Without extern, a const at namespace scope would be local to this file and need an initialiser
// here.
extern const std::span<const base::EmbeddedFile> permission_manifests;
extern const std::span<const base::EmbeddedFile> capability_files;

namespace {

using nlohmann::json;

// One named permission of a service, qualified ("core:window:allow-close").
struct Permission {
  std::string service;  // registration name, the <service> of plugin:<service>|<command>
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::optional<acl::Scope> scope;
};

// Both maps are keyed by qualified name. expand looks among the permissions first, so a set with
// the same name as a permission is not reached.
struct Vocabulary {
  std::map<std::string, Permission> permissions;
  std::map<std::string, std::vector<std::string>> sets;
};

// Works on its own copy: get_all_windows becomes get-all-windows in permission names, while the
// table keys keep the underscores.
std::string kebab(std::string command) {
  for (char& c : command) {
    if (c == '_') c = '-';
  }
  return command;
}

// A set member is qualified unless it names a permission of the set's owner.
std::string qualify(const std::string& prefix, const std::string& name) {
  // With the prefix core:window, allow-close becomes core:window:allow-close; a name that already
  // has a colon is left as it is.
  return name.find(':') == std::string::npos ? prefix + ":" + name : name;
}

// Reads an optional list: a missing key gives an empty list, but a key that is present with
// another type, null included, is an error.
base::Result<std::vector<std::string>> strings(const json& j, const char* key,
                                               std::string_view file) {
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it == j.end()) return out;
  if (!it->is_array()) return base::make_error(fmt::format("{}: `{}` must be an array", file, key));
  for (const auto& v : *it) {
    if (!v.is_string()) {
      return base::make_error(fmt::format("{}: `{}` must hold strings", file, key));
    }
    out.push_back(v.get<std::string>());
  }
  return out;
}

// The entries of both lists are kept as raw JSON and not inspected; a missing list stays empty.
base::Result<acl::Scope> read_scope(const json& j, std::string_view file) {
  acl::Scope scope;
  if (!j.is_object()) return base::make_error(fmt::format("{}: a scope must be an object", file));
  for (const char* key : {"allow", "deny"}) {
    auto it = j.find(key);
    if (it == j.end()) continue;
    if (!it->is_array())
      return base::make_error(fmt::format("{}: scope `{}` must be an array", file, key));
    // Compared as a string_view because == on two C strings would compare their addresses.
    auto& list = std::string_view(key) == "allow" ? scope.allow : scope.deny;
    list.assign(it->begin(), it->end());
  }
  return scope;
}

// Each listed command yields two permissions. With the prefix core:window, the command close gives
// core:window:allow-close and core:window:deny-close.
base::Status add_manifest(Vocabulary& vocabulary, const base::EmbeddedFile& file) {
  // With exceptions off, malformed text comes back as a discarded value, which the next test turns
  // into an error naming the file.
  json j = json::parse(file.text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object() || !j.contains("service") || !j["service"].is_string()) {
    return base::make_error(fmt::format("{}: not a permission manifest", file.name));
  }
  const std::string service = j["service"].get<std::string>();
  // The prefix only names permissions; the command keys are built from the service. The two are
  // the same when no prefix is given.
  const std::string prefix = j.value("prefix", service);
  auto commands = VQ_TRY(strings(j, "commands", file.name));
  for (const auto& command : commands) {
    vocabulary.permissions[prefix + ":allow-" + kebab(command)] = {service, {command}, {}, {}};
    vocabulary.permissions[prefix + ":deny-" + kebab(command)] = {service, {}, {command}, {}};
  }
  if (auto extra = j.find("permissions"); extra != j.end()) {
    for (const auto& [name, body] : extra->items()) {
      Permission p{service, {}, {}, {}};
      // Permissions written out in a manifest only allow commands; deny lists come from the
      // generated deny- permissions above.
      p.allow = VQ_TRY(strings(body, "commands", file.name));
      if (auto s = body.find("scope"); s != body.end()) {
        p.scope = VQ_TRY(read_scope(*s, file.name));
      }
      // Runs after the generated pairs, so a written-out permission replaces a generated one of
      // the same name.
      vocabulary.permissions[prefix + ":" + name] = std::move(p);
    }
  }
  if (auto sets = j.find("sets"); sets != j.end()) {
    for (const auto& [name, members] : sets->items()) {
      if (!members.is_array())
        return base::make_error(fmt::format("{}: set {} must be an array", file.name, name));
      // Creates the set even when it has no members, so naming an empty set is valid and grants
      // nothing. A set already known under this name is extended, not replaced.
      auto& out = vocabulary.sets[prefix + ":" + name];
      for (const auto& m : members) out.push_back(qualify(prefix, m.get<std::string>()));
    }
  }
  return {};
}

// Expands sets depth first, in order, each permission once.
base::Status expand(const Vocabulary& vocabulary, const std::string& name,
                    std::vector<const Permission*>& out, std::set<std::string>& seen) {
  // The name is marked before its members are visited, which ends cycles: if a holds b and b holds
  // a, the second visit to a returns at once.
  if (!seen.insert(name).second) return {};
  if (auto p = vocabulary.permissions.find(name); p != vocabulary.permissions.end()) {
    // The address stays valid because the vocabulary is const here and a std::map does not move
    // its elements.
    out.push_back(&p->second);
    return {};
  }
  auto s = vocabulary.sets.find(name);
  if (s == vocabulary.sets.end()) return base::make_error("unknown permission " + name);
  for (const auto& member : s->second) {
    VQ_TRY(expand(vocabulary, member, out, seen));
  }
  return {};
}

// Contexts are compared by pattern text, since each capability compiles its own pattern object
// even for the same URL. Grants that differ only in scope id count as different.
bool same_entry(const acl::GrantEntry& a, const acl::GrantEntry& b) {
  return a.context.is_local == b.context.is_local &&
         a.context.pattern_source == b.context.pattern_source && a.windows == b.windows &&
         a.webviews == b.webviews && a.scope_id == b.scope_id;
}

void add_entry(acl::PermissionTable::CommandMap& map, const std::string& key,
               acl::GrantEntry entry) {
  auto& entries = map[key];
  for (const auto& e : entries) {
    if (same_entry(e, entry)) return;
  }
  entries.push_back(std::move(entry));
}

// Reads and checks the whole capability before the final loop writes anything, so an error
// reported from here leaves the table as it was.
base::Status add_capability(acl::PermissionTable& table, const Vocabulary& vocabulary,
                            const base::EmbeddedFile& file, std::string_view apex_host,
                            uint64_t& next_scope_id) {
  json j = json::parse(file.text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    return base::make_error(fmt::format("{}: not a capability", file.name));
  }
  auto windows = strings(j, "windows", file.name);
  auto webviews = strings(j, "webviews", file.name);
  auto permissions = strings(j, "permissions", file.name);
  if (!windows) return windows.error();
  if (!webviews) return webviews.error();
  if (!permissions) return permissions.error();

  std::vector<acl::ExecutionContext> contexts;
  // Local pages are included unless the file says otherwise. With local false and no remote URLs
  // there are no contexts, and no command gets an entry.
  if (j.value("local", true)) contexts.push_back(acl::ExecutionContext{});
  if (auto remote = j.find("remote"); remote != j.end()) {
    auto urls = VQ_TRY(strings(*remote, "urls", file.name));
    for (std::string url : urls) {
      for (size_t at; (at = url.find("{apex}")) != std::string::npos;) {
        url.replace(at, 6, apex_host);
      }
      auto pattern = url::pattern::UrlPattern::parse_widened(url);
      if (!pattern) {
        return base::make_error(
            fmt::format("{}: invalid URL pattern {}: {}", file.name, url, pattern.message()));
      }
      acl::ExecutionContext c;
      c.is_local = false;
      c.pattern = std::make_shared<const url::pattern::UrlPattern>(std::move(pattern).value());
      c.pattern_source = url;
      contexts.push_back(std::move(c));
    }
  }

  // Label patterns are compiled here, once, like the URL patterns.
  const auto compile = [](const std::vector<std::string>& texts) {
    return std::vector<acl::LabelPattern>(texts.begin(), texts.end());
  };
  const std::vector<acl::LabelPattern> window_patterns = compile(*windows);
  const std::vector<acl::LabelPattern> webview_patterns = compile(*webviews);

  std::vector<const Permission*> granted;
  std::set<std::string> seen;
  for (const auto& name : *permissions) {
    if (auto st = expand(vocabulary, name, granted, seen); !st) {
      return base::make_error(fmt::format("{}: {}", file.name, st.message()));
    }
  }

  for (const Permission* p : granted) {
    std::optional<uint64_t> scope_id;
    if (p->scope) {
      if (p->allow.empty() && p->deny.empty()) {
        // A permission without commands scopes its whole service.
        auto& s = table.service_scopes[p->service];
        // Appended, not assigned, because several permissions can scope the same service. Unlike
        // grants, these lists record no window or context.
        s.allow.insert(s.allow.end(), p->scope->allow.begin(), p->scope->allow.end());
        s.deny.insert(s.deny.end(), p->scope->deny.begin(), p->scope->deny.end());
      } else {
        // One id is shared by the permission's commands and contexts. The same scoped permission
        // in a second capability gets a new id, so add_entry keeps both grants.
        scope_id = next_scope_id++;
        table.command_scopes[*scope_id] = *p->scope;
      }
    }
    auto add = [&](acl::PermissionTable::CommandMap& map,
                   const std::vector<std::string>& commands) {
      for (const auto& command : commands) {
        // For the service window and the command is_visible the key is plugin:window|is_visible.
        const std::string key = "plugin:" + p->service + "|" + command;
        for (const auto& context : contexts) {
          add_entry(map, key,
                    acl::GrantEntry{context, window_patterns, webview_patterns, scope_id});
        }
      }
    };
    add(table.allowed, p->allow);
    add(table.denied, p->deny);
  }
  return {};
}

}  // namespace

base::Result<acl::PermissionTable> resolve_permission_table(
    std::span<const base::EmbeddedFile> manifests, std::span<const base::EmbeddedFile> capabilities,
    std::string_view apex_host) try {
  Vocabulary vocabulary;
  // All manifests come before the first capability, because a set or capability may name a
  // permission from any of them; names are looked up only in expand.
  for (const auto& file : manifests) {
    VQ_TRY(add_manifest(vocabulary, file));
  }
  acl::PermissionTable table;
  uint64_t next_scope_id = 1;
  for (const auto& file : capabilities) {
    if (auto st = add_capability(table, vocabulary, file, apex_host, next_scope_id); !st) {
      return st.error();
    }
  }
  return table;
} catch (const nlohmann::json::exception& e) {
  // A value of the wrong type in a manifest or capability file.
  return base::make_error(std::string("invalid permission data: ") + e.what());
}

base::Result<acl::PermissionTable> make_permission_table() {
  return resolve_permission_table(permission_manifests, capability_files, kApexHost);
}

}  // namespace vq::config
