/*
 * Checks the decision on whether a page's call may reach a command. The invoke key is compared
 * first, and a mismatch drops the call with a log line. After that the sender's origin, the window
 * and the permission table decide between proceeding, with the entries that matched, and refusing
 * with a message. The fixture supplies a small table and a matching key, so a test changes just
 * the input it is about. The last tests cover the parts around this: which origins are local, and
 * how a command name is split and routed.
 */
#include "bridge/dispatch_check.h"

#include <gtest/gtest.h>

#include "bridge/allocation_count.h"
#include "bridge/command_route.h"
#include "bridge/invoke_key.h"
#include "url/pattern/pattern.h"

namespace vq::bridge {
namespace {

// ASSERT cannot be used in a function that returns a value, so a bad text is reported with EXPECT
// and an empty Url lets the test go on.
url::Url url(std::string_view text) {
  auto parsed = url::Url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? std::move(parsed).value() : url::Url{};
}

// Grants a command to local callers in window main; a remote origin needs an entry of its own.
acl::GrantEntry local_entry() {
  acl::GrantEntry e;
  e.context.is_local = true;
  e.windows = {acl::LabelPattern("main")};
  return e;
}

acl::GrantEntry remote_entry(std::string_view pattern) {
  acl::GrantEntry e;
  auto compiled = url::pattern::UrlPattern::parse_widened(pattern);
  EXPECT_TRUE(compiled.ok()) << pattern;
  e.context.is_local = false;
  // Held through a shared pointer to const, so copies of the entry share one compiled pattern.
  e.context.pattern = std::make_shared<const url::pattern::UrlPattern>(std::move(compiled).value());
  // The source text is kept beside the compiled form; the access test reads it to tell which entry
  // matched.
  e.context.pattern_source = pattern;
  e.windows = {acl::LabelPattern("main")};
  return e;
}

// A table in the shape of the program's: each command with a local entry
// and remote entries for the service's hosts, window `main`.
struct Fixture : ::testing::Test {
  // Runs anew for each test, so a test may change the table without affecting the others.
  Fixture() {
    for (const char* command : {"plugin:window|close", "plugin:updater|check"}) {
      table.allowed[command] = {local_entry(), remote_entry("https://velquin.app/*"),
                                remote_entry("https://www.velquin.app/*")};
    }
  }

  // The default key equals the one check() expects, so a call drops only in tests that pass
  // another.
  InvokeRequest request(std::string cmd, std::string_view origin, std::string key = "KEY") {
    InvokeRequest r;
    r.cmd = std::move(cmd);
    r.origin = url(origin);
    r.invoke_key = std::move(key);
    return r;
  }

  DispatchCheck check(const InvokeRequest& r, std::string_view window = "main") {
    // The same label fills both label fields, so these tests do not tell the two apart.
    return check_invoke(r, DispatchContext{table, origins, "KEY", window, window});
  }

  acl::PermissionTable table;
  // An empty base makes the quarn scheme's localhost the local origin, which is the local sender
  // in the tests below.
  OriginPolicy origins{OriginPolicy::base_url_for("")};
};

TEST_F(Fixture, KeyMismatchDropsWithoutShowingTheKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"(__QUARN_INVOKE_KEY__ mismatch: received "")"},
      {"KEZ", R"(__QUARN_INVOKE_KEY__ mismatch: received "KEZ")"},
      {"KEYS", R"(__QUARN_INVOKE_KEY__ mismatch: received "KEYS")"},
      {"x\nforged line\x1b[31m",
       R"(__QUARN_INVOKE_KEY__ mismatch: received "x\nforged line\u001b[31m")"},
      {"caf\xC3\xA9\xFF", R"(__QUARN_INVOKE_KEY__ mismatch: received "caf\u00e9\ufffd")"},
  };
  for (const auto& [received, line] : cases) {
    SCOPED_TRACE(received);
    // The check comes before the permission table: even an allowed command drops.
    auto result = check(request("plugin:window|close", "quarn://localhost/", received));
    ASSERT_TRUE(std::holds_alternative<DispatchDrop>(result));
    const auto& logged = std::get<DispatchDrop>(result).log_line;
    EXPECT_EQ(logged, line);
    EXPECT_EQ(logged.find('\n'), std::string::npos);
  }
  // A huge forged key does not make a huge log line.
  auto result =
      check(request("plugin:window|close", "quarn://localhost/", std::string(1 << 20, 'K')));
  const auto& logged = std::get<DispatchDrop>(result).log_line;
  // The key has 2^20 = 1048576 bytes; the line quotes the first 128 and gives the full length.
  EXPECT_LT(logged.size(), 300u);
  EXPECT_NE(logged.find("(first 128 of 1048576 bytes)"), std::string::npos);
}

TEST_F(Fixture, MismatchLineNeverHoldsTheExpectedKey) {
  auto key = generate_invoke_key();
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->size(), 20u);
  auto other = generate_invoke_key();
  // The test depends on this too: if both keys were the same, the call below would not be dropped.
  EXPECT_NE(*key, *other);
  auto result = check_invoke(request("plugin:window|close", "quarn://localhost/", *other),
                             DispatchContext{table, origins, *key, "main", "main"});
  ASSERT_TRUE(std::holds_alternative<DispatchDrop>(result));
  // The line quotes the key that was received, so the search is for the one that was expected.
  EXPECT_EQ(std::get<DispatchDrop>(result).log_line.find(*key), std::string::npos);
}

TEST_F(Fixture, AnUnnamedSenderIsGrantedNothing) {
  // A script message whose sending document the engine could not name: every
  // command is refused, also those that need no grant; a wrong key still
  // drops the call first.
  for (const char* cmd : {"plugin:window|close", "plugin:__QUARN_CHANNEL__|fetch", "greet"}) {
    SCOPED_TRACE(cmd);
    // With its origin kept, this request would proceed for each of the three commands, so the
    // refusal below comes from the missing origin alone.
    InvokeRequest r = request(cmd, "quarn://localhost/");
    r.origin.reset();
    auto result = check(r);
    ASSERT_TRUE(std::holds_alternative<DispatchRefuse>(result));
    EXPECT_EQ(std::get<DispatchRefuse>(result).message,
              "Command " + std::string(cmd) + " not allowed by ACL");
    // Now both the key and the origin are wrong, and the result is a drop, which shows that the
    // key is compared first.
    r.invoke_key = "KEZ";
    EXPECT_TRUE(std::holds_alternative<DispatchDrop>(check(r)));
  }
}

TEST(InvokeKey, Comparison) {
  EXPECT_TRUE(invoke_key_matches("abc", "abc"));
  EXPECT_FALSE(invoke_key_matches("abc", "abd"));
  EXPECT_FALSE(invoke_key_matches("abc", "ab"));
  EXPECT_FALSE(invoke_key_matches("abc", "abcd"));
  // The view is four bytes long and ends in a NUL. A comparison that stopped at the NUL would call
  // the two equal.
  EXPECT_FALSE(invoke_key_matches("abc", std::string_view("abc\0", 4)));
  EXPECT_FALSE(invoke_key_matches("abc", ""));
}

TEST_F(Fixture, AccessByOriginWindowAndCommand) {
  struct Case {
    std::string cmd;
    std::string origin;
    std::string window;
    std::string refusal;  // empty: proceeds
    // How many table entries matched. It is 0 for a refusal, but also for a command that proceeds
    // without needing a grant.
    std::size_t entries;
  };
  // Each granted command has three entries, one local and two for different hosts, and exactly one
  // fits a given caller, hence the count of 1. The window label must fit as well: a granted host
  // is refused in window other. Names are compared with case, so plugin:Window does not find
  // plugin:window.
  const std::vector<Case> cases = {
      {"plugin:window|close", "quarn://localhost/", "main", "", 1},
      {"plugin:window|close", "https://velquin.app/any/path?q#f", "main", "", 1},
      {"plugin:updater|check", "https://www.velquin.app/", "main", "", 1},
      {"plugin:window|close", "https://velquin.app/", "other",
       "Command plugin:window|close not allowed by ACL", 0},
      {"plugin:window|close", "https://evil.example/", "main",
       "Command plugin:window|close not allowed by ACL", 0},
      {"plugin:nosuch|cmd", "https://velquin.app/", "main",
       "Command plugin:nosuch|cmd not allowed by ACL", 0},
      {"plugin:Window|close", "quarn://localhost/", "main",
       "Command plugin:Window|close not allowed by ACL", 0},
      // The channel fetch needs no grant, from anywhere...
      {"plugin:__QUARN_CHANNEL__|fetch", "https://evil.example/", "other", "", 0},
      // ...but only under its exact name.
      {"plugin:__QUARN_CHANNEL__|fetch|x", "https://velquin.app/", "main",
       "Command plugin:__QUARN_CHANNEL__|fetch|x not allowed by ACL", 0},
      // Application commands need a grant only from remote origins.
      {"greet", "quarn://localhost/", "main", "", 0},
      {"greet", "https://velquin.app/", "main", "Command greet not allowed by ACL", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " from " + c.origin + " in " + c.window);
    auto result = check(request(c.cmd, c.origin), c.window);
    if (c.refusal.empty()) {
      ASSERT_TRUE(std::holds_alternative<DispatchProceed>(result));
      const auto& go = std::get<DispatchProceed>(result);
      EXPECT_EQ(go.entries.size(), c.entries);
      // The quarn addresses are the only local ones among these cases, so the scheme is enough to
      // tell what the flag must be.
      EXPECT_EQ(go.local, c.origin.starts_with("quarn:"));
    } else {
      ASSERT_TRUE(std::holds_alternative<DispatchRefuse>(result));
      EXPECT_EQ(std::get<DispatchRefuse>(result).message, c.refusal);
    }
  }
  // The matching entry is the one for the caller's context.
  auto remote = check(request("plugin:window|close", "https://www.velquin.app/"));
  // The www host is matched by its own entry; the pattern for the bare host does not cover it.
  EXPECT_EQ(std::get<DispatchProceed>(remote).entries.at(0).context.pattern_source,
            "https://www.velquin.app/*");
  auto local = check(request("plugin:window|close", "quarn://localhost/"));
  EXPECT_TRUE(std::get<DispatchProceed>(local).entries.at(0).context.is_local);
  EXPECT_TRUE(std::get<DispatchProceed>(local).local);

  // With this set, application commands need a grant from local callers too. The table has no
  // entry for greet, so the call that proceeded above is now refused.
  table.has_app_manifest = true;
  auto manifest = check(request("greet", "quarn://localhost/"));
  ASSERT_TRUE(std::holds_alternative<DispatchRefuse>(manifest));
  EXPECT_EQ(std::get<DispatchRefuse>(manifest).message, "Command greet not allowed by ACL");
}

TEST_F(Fixture, RefusalsAllocateNothing) {
  // The table's answer alone: the refusal text is the bridge's business.
  struct Case {
    std::string cmd, origin, window;
  };
  const std::vector<Case> refusals = {
      {"plugin:window|close", "https://velquin.app/", "other"},    // window label
      {"plugin:window|close", "https://evil.example/", "main"},    // origin
      {"plugin:window|close", "https://velquin.app.evil/x", "m"},  // both
      {"plugin:nosuch|cmd", "https://velquin.app/", "main"},       // command
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.cmd + " from " + c.origin + " in " + c.window);
    // The address and the caller are made before counting starts, because parsing may allocate and
    // only the lookup is to be measured.
    const url::Url origin = url(c.origin);
    const auto caller = acl::CallOrigin::remote(origin);
    acl::PermissionTable::Access access;
    EXPECT_EQ(test::allocations_during(
                  [&] { access = table.resolve(c.cmd, c.window, c.window, caller); }),
              0u);
    // Without this a count of zero would prove little, since the lookup might have granted the
    // call.
    EXPECT_FALSE(access.granted());
  }
  // A local caller in another window, too.
  acl::PermissionTable::Access access;
  // The command has a local entry, but for window main, so here the label alone causes the
  // refusal.
  EXPECT_EQ(test::allocations_during([&] {
              access =
                  table.resolve("plugin:window|close", "other", "other", acl::CallOrigin::local());
            }),
            0u);
  EXPECT_FALSE(access.granted());
}

TEST(PermissionTableDeathTest, AGrantNamingAnUnknownScopeIsFatal) {
  // This style runs the test program again for the dying statement instead of continuing in a
  // plain fork, which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  acl::PermissionTable table;
  acl::GrantEntry scoped = local_entry();
  scoped.scope_id = 1;
  table.command_scopes[1] = acl::Scope{{nlohmann::json{{"url", "https://*"}}}, {}};
  // Scope 1 exists, so the lookup works and returns its one allowed item. The death below is then
  // due to the other entry.
  EXPECT_EQ(table.command_scope({scoped}).allow.size(), 1u);
  // A table that contradicts itself cannot be trusted for any call.
  acl::GrantEntry dangling = local_entry();
  dangling.scope_id = 9;
  // One valid entry does not make up for the bad one: the list is fatal as soon as one id has no
  // scope.
  EXPECT_DEATH((void)table.command_scope({scoped, dangling}), "missing command scope for key 9");
}

TEST(Origin, LocalOrRemote) {
  struct Case {
    std::string base;
    std::string origin;
    bool local;
  };
  const std::vector<Case> cases = {
      {"", "quarn://localhost", true},
      {"", "quarn://localhost/index.html", true},
      {"", "quarn://localhost:8080/", true},
      {"", "quarn://other/", false},
      {"", "ipc://localhost/", false},
      {"", "https://velquin.app/", false},
      {"", "http://localhost:3000/", false},
      {"dist", "quarn://localhost/",
       true},  // a folder, not a URL: the base stays quarn://localhost
      {"http://localhost:1420/", "http://localhost:1420/page", true},
      {"http://localhost:1420/", "http://localhost:1421/", false},
      {"http://localhost:1420/", "https://localhost:1420/", false},
      {"http://localhost:1420/", "http://127.0.0.1:1420/", false},
      {"https://app.example/", "https://app.example:443/x", true},
      {"https://app.example/", "https://app.example:8443/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " / " + c.origin);
    OriginPolicy policy(OriginPolicy::base_url_for(c.base));
    EXPECT_EQ(policy.is_local(url(c.origin)), c.local);
  }
  // A scheme registered by name is local whatever the host, while one that is not listed stays
  // remote.
  OriginPolicy with_scheme(OriginPolicy::base_url_for(""), {"myapp"});
  EXPECT_TRUE(with_scheme.is_local(url("myapp://anything/")));
  EXPECT_FALSE(with_scheme.is_local(url("other://anything/")));
}

TEST(CommandRoute, ServicesAndCommands) {
  // image is a known service without commands. It gives the same failure as tray, which is not
  // known at all.
  const KnownCommands services = {{"opener", {"open_url"}}, {"image", {}}, {"event", {"listen"}}};
  struct Case {
    std::string cmd;
    std::string result;  // "service/command" or the failure
  };
  // A failure names the command part and not the service. When that part is missing the name is
  // empty, which leaves the two spaces in the text. Text after a second bar is ignored for
  // routing. A name without the exact plugin: prefix is taken whole as an application command.
  const std::vector<Case> cases = {
      {"plugin:opener|open_url", "opener/open_url"},
      {"plugin:opener|open_url|x", "opener/open_url"},
      {"plugin:opener|open_path", "Command open_path not found"},
      {"plugin:image|new", "Command new not found"},
      {"plugin:tray|new", "Command new not found"},
      {"plugin:opener", "Command  not found"},
      {"plugin:|", "Command  not found"},
      {"greet", "Command greet not found"},
      {"plugin-opener|open_url", "Command plugin-opener|open_url not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    auto route = route_command(parse_command_name(c.cmd), lookup_in(services));
    if (auto* r = std::get_if<CommandRoute>(&route)) {
      EXPECT_EQ(std::string(r->service) + "/" + std::string(r->command), c.result);
    } else {
      EXPECT_EQ(std::get<std::string>(route), c.result);
    }
  }
  // The third argument lists the application's own commands. Without it the same name failed
  // above; with it the route is found and is not marked as a service.
  auto app = route_command(parse_command_name("greet"), lookup_in(services), {"greet"});
  ASSERT_TRUE(std::holds_alternative<CommandRoute>(app));
  EXPECT_FALSE(std::get<CommandRoute>(app).is_service);
  EXPECT_EQ(std::get<CommandRoute>(app).command, "greet");
}

TEST(CommandName, Parts) {
  struct Case {
    std::string full;
    bool service;
    std::string service_name, command;
  };
  // The flag depends on the exact prefix alone, so plugin: with nothing after it still counts as a
  // service name, with both parts empty. For other names the parts stay empty too, and the text is
  // found only in full.
  const std::vector<Case> cases = {
      {"plugin:opener|open_url", true, "opener", "open_url"},
      {"plugin:opener|open_url|x|y", true, "opener", "open_url"},
      {"plugin:opener", true, "opener", ""},
      {"plugin:|x", true, "", "x"},
      {"plugin:", true, "", ""},
      {"Plugin:opener|open_url", false, "", ""},
      {"open_url", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    auto name = parse_command_name(c.full);
    EXPECT_EQ(name.full, c.full);
    EXPECT_EQ(name.is_service, c.service);
    EXPECT_EQ(name.service, c.service_name);
    EXPECT_EQ(name.command, c.command);
  }
}

}  // namespace
}  // namespace vq::bridge
