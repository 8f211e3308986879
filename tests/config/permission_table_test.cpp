// The resolved permission table is exactly the one the program grants, and a
// call is matched against it by command name, origin and window label.

#include "config/permission_table.h"

#include <gtest/gtest.h>

#include <set>

#include "config/build_settings.h"
#include "config/service_hosts.h"

namespace vq::config {
namespace {

// Checks the permission table in two ways: its contents against a full list of expected commands,
// and its answers to calls that vary in name, origin and label. The shipped table is built once by
// table() and shared read-only by the first four tests, while the last two resolve a small
// manifest of their own to reach rules the shipped data doesn't use. A call goes through
// resolve(), whose result says whether it is granted and which entries matched; those entries are
// then turned into a scope.
const std::set<std::string>& expected_commands() {
  // Built on first use and kept for the whole run, so returning a reference is fine.
  static const std::set<std::string> names = [] {
    const std::vector<std::pair<std::string, std::vector<std::string>>> by_service = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "supports_multiple_windows", "quarn_version", "version"}},
        {"deep-link", {"get_current"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"opener", {"open_url"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"process", {"exit", "restart"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
          "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
          "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"activity_name",
          "available_monitors",
          "current_monitor",
          "cursor_position",
          "get_all_windows",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "scale_factor",
          "scene_identifier",
          "theme",
          "title",
          "close",
          "minimize",
          "start_dragging",
          "toggle_maximize"}},
    };
    std::set<std::string> out;
    for (const auto& [service, commands] : by_service) {
      // Joins service and command into the key the table uses, for example "plugin:event|emit"
      // from "event" and "emit".
      for (const auto& c : commands) out.insert("plugin:" + service + "|" + c);
    }
    return out;
  }();
  return names;
}

const acl::PermissionTable& table() {
  // Resolved once, on the first call, so a failure to build is reported in whichever test asks
  // first.
  static const acl::PermissionTable t = [] {
    auto r = make_permission_table();
    // ADD_FAILURE is used because the lambda returns a value, where a fatal assertion can't
    // compile. The empty table returned afterwards makes the content checks fail too instead of
    // crashing.
    if (!r) ADD_FAILURE() << r.message();
    return r ? std::move(r).value() : acl::PermissionTable{};
  }();
  return t;
}

TEST(PermissionTable, HoldsExactlyTheGrantedCommands) {
  std::set<std::string> names;
  for (const auto& [name, entries] : table().allowed) names.insert(name);
  // A count that doesn't depend on the list above: adding the same command to both the table and
  // the list still fails here until the number is changed.
  EXPECT_EQ(names.size(), 104u);
  EXPECT_EQ(names, expected_commands());
  // With nothing denied and no scopes, the shipped table decides by its allowed entries alone.
  EXPECT_TRUE(table().denied.empty());
  EXPECT_TRUE(table().command_scopes.empty());
  EXPECT_TRUE(table().service_scopes.empty());
  EXPECT_FALSE(table().has_app_manifest);
}

TEST(PermissionTable, EveryCommandHasTheFourEntriesInOrder) {
  // The order is part of the expectation: entry 0 is the local one, and entry i must carry
  // remote[i - 1], so entry 3 is the localhost pattern.
  const std::vector<std::string> remote = {
      "https://" + apex_host() + "/*", "https://" + www_host() + "/*", "http://localhost:3000/*"};
  for (const auto& [name, entries] : table().allowed) {
    // Fatal, because the loop below indexes four entries.
    ASSERT_EQ(entries.size(), 4u) << name;
    EXPECT_TRUE(entries[0].context.is_local) << name;
    for (size_t i = 0; i < 4; ++i) {
      // One window pattern and no webview pattern means that only the window label "main" can
      // match.
      ASSERT_EQ(entries[i].windows.size(), 1u) << name;
      EXPECT_EQ(entries[i].windows[0].pattern(), "main") << name;
      EXPECT_TRUE(entries[i].webviews.empty()) << name;
      EXPECT_FALSE(entries[i].scope_id.has_value()) << name;
      if (i > 0) {
        EXPECT_FALSE(entries[i].context.is_local) << name;
        EXPECT_EQ(entries[i].context.pattern_source, remote[i - 1]) << name;
      }
    }
  }
}

// One row of the resolution test: a call and whether it must be granted.
struct Call {
  const char* command;
  std::string url;  // empty: local origin
  const char* window;
  bool allowed;
};

TEST(PermissionTable, ResolvesCallsByNameOriginAndWindow) {
  const std::string apex = "https://" + apex_host();
  const std::string www = "https://" + www_host();
  const std::vector<Call> calls = {
      {"plugin:window|close", apex + "/", "main", true},
      {"plugin:updater|check", apex + "/deep/path?q=1#frag", "main", true},
      {"plugin:updater|check", www + "/x", "main", true},
      {"plugin:updater|check", apex, "main", true},
      {"plugin:window|close", "http://localhost:3000/", "main", true},
      {"plugin:window|close", "http://localhost:3000/a/b?c#d", "main", true},
      {"plugin:window|close", "http://localhost:3001/", "main", false},
      {"plugin:window|close", "http://127.0.0.1:3000/", "main", false},
      {"plugin:window|close", "https://localhost:3000/", "main", false},
      {"plugin:window|close", "http://" + apex_host() + "/", "main", false},
      {"plugin:window|close", "https://app." + apex_host() + "/", "main", false},
      {"plugin:window|close", "https://evil.example/", "main", false},
      {"plugin:window|close", apex + "/", "other", false},
      {"plugin:window|close", "", "main", true},
      {"plugin:process|restart", "", "main", true},
      {"plugin:window|close", "", "other", false},
      {"plugin:opener|open_url", apex + "/", "main", true},
      {"plugin:opener|reveal_item_in_dir", apex + "/", "main", false},
      {"plugin:opener|reveal_item_in_dir", "", "main", false},
      {"plugin:opener|open_path", apex + "/", "main", false},
      {"plugin:deep-link|register", "", "main", false},
      {"plugin:webview|print", apex + "/", "main", false},
      {"plugin:window|set_title", apex + "/", "main", false},
      {"plugin:app|app_show", apex + "/", "main", false},
      {"plugin:Window|close", apex + "/", "main", false},
      {"plugin:window|close ", apex + "/", "main", false},
      {"plugin:window|closex", apex + "/", "main", false},
      {"plugin:nosuch|cmd", apex + "/", "main", false},
  };
  for (const auto& call : calls) {
    acl::PermissionTable::Access access;
    if (call.url.empty()) {
      // The label is passed twice, as the window's and as the webview's, as for a window whose
      // webview bears the same name.
      access = table().resolve(call.command, call.window, call.window, acl::CallOrigin::local());
    } else {
      auto url = url::Url::parse(call.url);
      // Fatal, so a typing error in a row isn't mistaken for a refused call.
      ASSERT_TRUE(url.ok()) << call.url;
      access =
          table().resolve(call.command, call.window, call.window, acl::CallOrigin::remote(*url));
    }
    EXPECT_EQ(access.granted(), call.allowed)
        << call.command << " from " << call.url << " in " << call.window;
  }
}

TEST(PermissionTable, GrantedCallsCarryOnlyTheMatchingEntries) {
  auto url = url::Url::parse("https://" + www_host() + "/settings");
  ASSERT_TRUE(url.ok());
  auto access =
      table().resolve("plugin:opener|open_url", "main", "main", acl::CallOrigin::remote(*url));
  auto matching = access.matching();
  // Of the command's four entries only the www one fits this origin; the local, apex and localhost
  // entries must not be carried along.
  ASSERT_EQ(matching.size(), 1u);
  EXPECT_EQ(matching[0].context.pattern_source, "https://" + www_host() + "/*");
  const acl::Scope scope = table().command_scope(matching);
  // An entry without a scope id adds nothing, so the scope comes out empty although the call is
  // granted.
  EXPECT_TRUE(scope.allow.empty());
  EXPECT_TRUE(scope.deny.empty());
  EXPECT_TRUE(table().service_scope("opener").allow.empty());

  auto local = table().resolve("plugin:opener|open_url", "main", "main", acl::CallOrigin::local());
  // The same command from the local origin matches only the local entry and none of the three URL
  // patterns.
  ASSERT_EQ(local.matching().size(), 1u);
  EXPECT_TRUE(local.matching()[0].context.is_local);
}

// A small vocabulary of our own shows the rules the shipped files do not use:
// deny wins, scoped permissions, service-wide scopes, webview labels, errors.
const base::EmbeddedFile kManifests[] = {
    {"tool.json", R"({
      "service": "tool", "commands": ["run", "stop", "peek"],
      "sets": {"default": ["allow-run", "allow-stop", "peek-scoped", "everywhere"]},
      "permissions": {
        "peek-scoped": {"commands": ["peek"], "scope": {"allow": [{"url": "https://*"}], "deny": [{"url": "https://bad/*"}]}},
        "everywhere": {"commands": [], "scope": {"allow": [{"url": "mailto:*"}]}}
      }})"},
};

TEST(PermissionTable, CapabilityRulesFromOwnFixture) {
  // The windows and webviews lists are alternatives, and local calls are switched off. The
  // permissions combine the service's default set, which includes allow-stop, with deny-stop, so
  // "stop" is both allowed and denied. Permissions such as allow-run aren't spelled out in the
  // manifest; they follow from its list of commands.
  const base::EmbeddedFile capabilities[] = {
      {"a.json", R"({"windows": ["w-*"], "webviews": ["view?"], "local": false,
                     "remote": {"urls": ["https://{apex}"]},
                     "permissions": ["tool:default", "tool:deny-stop"]})"},
  };
  auto t = resolve_permission_table(kManifests, capabilities, "example.org");
  ASSERT_TRUE(t.ok()) << t.message();
  auto url = url::Url::parse("https://example.org/any/path?x#y");  // widened pathname
  ASSERT_TRUE(url.ok());
  const auto origin = acl::CallOrigin::remote(*url);

  // The window label fits "w-*" while the webview label "x" fits nothing: one match is enough.
  EXPECT_TRUE(t->resolve("plugin:tool|run", "w-1", "x", origin).granted());
  // The reverse case: only the webview label matches.
  EXPECT_TRUE(t->resolve("plugin:tool|run", "x", "view1", origin).granted());
  // "?" stands for exactly one character, so "view1" fits and "view12" doesn't.
  EXPECT_FALSE(t->resolve("plugin:tool|run", "x", "view12", origin).granted());
  // The label matches, but the capability has local set to false and a remote URL only.
  EXPECT_FALSE(t->resolve("plugin:tool|run", "w-1", "x", acl::CallOrigin::local()).granted());
  EXPECT_FALSE(t->resolve("plugin:tool|stop", "w-1", "x", origin).granted()) << "deny wins";

  auto peek = t->resolve("plugin:tool|peek", "w-1", "x", origin).matching();
  ASSERT_EQ(peek.size(), 1u);
  // The id links the entry to its stored scope; without it command_scope() would have nothing to
  // collect, as with the shipped entries.
  ASSERT_TRUE(peek[0].scope_id.has_value());
  const acl::Scope scope = t->command_scope(peek);
  // Only the scope of peek-scoped appears here. The mailto rule belongs to a permission without
  // commands and isn't mixed in.
  ASSERT_EQ(scope.allow.size(), 1u);
  EXPECT_EQ(scope.allow[0]["url"], "https://*");
  ASSERT_EQ(scope.deny.size(), 1u);
  // A permission with an empty command list applies its scope to the whole service, so the mailto
  // rule is found here.
  EXPECT_EQ(t->service_scope("tool").allow.size(), 1u);
}

TEST(PermissionTable, BadDataFailsWithAClearError) {
  struct Case {
    const char* capability;
    const char* message_part;
  };
  // Each capability is wrong in one way: an unknown permission of a known service, an unknown
  // service, a broken URL pattern, a string where a list belongs, and text that isn't JSON. None
  // may be skipped silently, since the whole resolution has to fail.
  const Case cases[] = {
      {R"({"windows": ["main"], "permissions": ["tool:allow-fly"]})",
       "unknown permission tool:allow-fly"},
      {R"({"windows": ["main"], "permissions": ["nosuch:default"]})",
       "unknown permission nosuch:default"},
      {R"({"windows": ["main"], "remote": {"urls": ["https://example.com/(unclosed"]}, "permissions": []})",
       "invalid URL pattern"},
      {R"({"windows": "main", "permissions": []})", "must be an array"},
      {R"(not json)", "not a capability"},
  };
  for (const auto& c : cases) {
    const base::EmbeddedFile capabilities[] = {{"c.json", c.capability}};
    auto t = resolve_permission_table(kManifests, capabilities, "example.org");
    ASSERT_FALSE(t.ok()) << c.capability;
    // Looks for a fragment, so the rest of the message may change without breaking the test.
    EXPECT_NE(t.message().find(c.message_part), std::string::npos) << t.message();
  }
}

}  // namespace
}  // namespace vq::config
