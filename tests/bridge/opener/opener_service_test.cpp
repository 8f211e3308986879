// The opener's commands inside a real application: scope lists taken from
// the grants and the service-wide scope, argument binding, "inAppBrowser",
// and the launchers the service was given.

#include "bridge/opener/opener_service.h"

#include <gtest/gtest.h>

#include <future>

#include "bridge/opener/recording_script.h"
#include "runtime/app.h"
#include "support/engine_support.h"

namespace vq::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Builds a real application around an opener service whose launchers are two shell scripts, calls
// command handlers directly, and compares the JSON answer or error text. In the fixture, build()
// has to run before call(), which uses the service and the app handle that build() stores. Both
// scripts append to one log that launched() polls, so a test can check the answer and what was
// started. This id joins the two halves of a command scope: build() files the scope under it and
// the grant made in call() points to it.
constexpr uint64_t kScopeId = 7;

// An acl::Scope is written in these tests as two such lists, the allow entries first and the deny
// entries second.
std::vector<json> entries(const json& list) {
  return {list.begin(), list.end()};
}

class OpenerServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    VQ_REQUIRE_DISPLAY();
    // printf repeats its format for each argument, so this script logs one "default" line per
    // target. The other one uses "$*", which puts the application and its target on a single "app"
    // line.
    test::write_script(dir_.path() / "opener",
                       "printf 'default %s\\n' \"$@\" >> '" + log_.string() + "'\n");
    test::write_script(dir_.path() / "app-launcher",
                       "printf 'app %s\\n' \"$*\" >> '" + log_.string() + "'\n");
  }

  // Builds the application with the opener and a permission table whose
  // command scope `kScopeId` and opener-wide scope hold the given entries.
  void build(const acl::Scope& command_scope, const acl::Scope& service_scope,
             const json& plugins = json::object()) {
    runtime::Context context = test::test_context();
    context.config.plugins = plugins;
    auto table = std::make_shared<acl::PermissionTable>();
    // Reached only through a grant with this scope id, whereas the service scope below is keyed by
    // name and counts even for a call without a grant.
    table->command_scopes[kScopeId] = command_scope;
    table->service_scopes["opener"] = service_scope;
    context.permissions = table;
    runtime::AppBuilder builder;
    // Kept in the fixture as well as handed to the builder, because call() looks up the handlers
    // on this same object. The first launcher is the default opener, the second starts a named
    // application.
    service_ = std::make_shared<opener::OpenerService>(opener::OpenerOptions{opener::Launchers{
        (dir_.path() / "opener").string(), (dir_.path() / "app-launcher").string()}});
    builder.service(service_);
    auto app = builder.build(std::move(context));
    // A failed ASSERT leaves only this function, which is why build() returns void and stores the
    // app in a member. The value is moved out only after the check.
    ASSERT_TRUE(app.ok()) << app.message();
    app_.emplace(std::move(app).value());
  }

  // Calls a command the way the bridge does, with one grant carrying the
  // command scope (or none). Returns the JSON answer, or "!" + the error.
  std::string call(const std::string& command, const json& body, bool with_grant = true) {
    acl::PermissionTable::Entries grants;
    if (with_grant) {
      acl::GrantEntry grant;
      grant.windows = {acl::LabelPattern("main")};
      // Without this grant the list stays empty and nothing leads to the command scope in the
      // table.
      grant.scope_id = kScopeId;
      grants.push_back(grant);
    }
    std::promise<window_shell::InvokeResponse> answer;
    // Turns the callback into a blocking call. The lambda refers to the local promise, so this
    // frame has to stay alive until the answer is in, which the wait on the future ensures.
    runtime::CommandResponder responder(
        [&answer](window_shell::InvokeResponse r) { answer.set_value(r); });
    runtime::CommandRequest request{command, body, {}, "main", "main", app_->handle(), grants};
    service_->commands().at(command).handler(std::move(request), responder);
    auto response = answer.get_future().get();
    // Errors are expected to carry a JSON string. A success must be a JsonResult, since std::get
    // throws for any other alternative; a command with nothing to return yields the text "null".
    if (auto* e = std::get_if<window_shell::ErrorResult>(&response))
      return "!" + e->value.get<std::string>();
    return std::get<window_shell::JsonResult>(response).text;
  }

  // Lines the launchers logged, once `count` are there.
  std::vector<std::string> launched(size_t count) const {
    // The scripts are separate processes and may write after the command has answered, hence the
    // polling. When time runs out, the lines found so far are returned, so the caller's comparison
    // shows what is missing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> lines;
    do {
      // Every round reads the whole log again, so lines from the round before must go. A log that
      // does not exist yet simply gives none.
      lines.clear();
      std::ifstream in(log_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return lines;
  }

  // Must stay ahead of log_, whose initializer uses it. Members are destroyed in reverse order, so
  // the app goes first and the directory with the scripts last.
  test::TempDir dir_{"opener-service"};
  fs::path log_ = dir_.path() / "launched.log";
  std::shared_ptr<opener::OpenerService> service_;
  std::optional<runtime::App> app_;
};

TEST_F(OpenerServiceFixture, WithoutScopeEntriesEveryUrlIsRefused) {
  build({}, {});
  EXPECT_EQ(call("open_url", {{"url", "https://velquin.app/x"}}),
            "!Not allowed to open url https://velquin.app/x");
  EXPECT_EQ(call("open_url", {{"url", "https://velquin.app/x"}, {"with", "Safari"}}),
            "!Not allowed to open url https://velquin.app/x with Safari");
  EXPECT_EQ(call("open_path", {{"path", "/etc/hosts"}}), "!Not allowed to open path /etc/hosts");
  // The scripts create the log with their first line, so a missing file means no launcher has
  // written anything.
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(OpenerServiceFixture, CommandAndServiceScopesAreJoinedAndDenyWins) {
  build({entries(json::array({{{"url", "https://*"}}, {{"url", "mailto:*"}, {"app", true}}})),
         entries(json::array({{{"url", "https://evil.test/*"}}}))},
        {entries(json::array({{{"url", "tel:*"}}})),
         entries(json::array({{{"url", "https://blocked.test/*"}}}))});
  EXPECT_EQ(call("open_url", {{"url", "https://velquin.app/a?b=1"}}), "null");
  EXPECT_EQ(call("open_url", {{"url", "tel:+41"}}), "null");  // service-wide allow
  EXPECT_EQ(call("open_url", {{"url", "https://evil.test/x"}}),
            "!Not allowed to open url https://evil.test/x");
  EXPECT_EQ(call("open_url", {{"url", "https://blocked.test/x"}}),
            "!Not allowed to open url https://blocked.test/x");
  EXPECT_EQ(call("open_url", {{"url", "http://velquin.app/"}}),
            "!Not allowed to open url http://velquin.app/");
  // The same URL with an application: this entry admits none.
  EXPECT_EQ(call("open_url", {{"url", "https://velquin.app/"}, {"with", "firefox"}}),
            "!Not allowed to open url https://velquin.app/ with firefox");
  // Without the grant's scope only the service-wide entries count.
  EXPECT_EQ(call("open_url", {{"url", "https://velquin.app/"}}, /*with_grant=*/false),
            "!Not allowed to open url https://velquin.app/");
  // "app": true admits any application name, here thunderbird.
  EXPECT_EQ(call("open_url", {{"url", "mailto:a@b.test"}, {"with", "thunderbird"}}), "null");

  // Three calls above were allowed. Their scripts may finish in any order, so the lines are sorted
  // before comparing.
  auto lines = launched(3);
  std::sort(lines.begin(), lines.end());
  const std::vector<std::string> expected{"app thunderbird mailto:a@b.test",
                                          "default https://velquin.app/a?b=1", "default tel:+41"};
  EXPECT_EQ(lines, expected);
}

TEST_F(OpenerServiceFixture, InAppBrowserPassesTheScopeAsGivenThenMeansTheDefaultHandler) {
  build({entries(json::array({{{"url", "https://*"}, {"app", "inAppBrowser"}}})), {}}, {});
  EXPECT_EQ(call("open_url", {{"url", "https://velquin.app/"}, {"with", "inAppBrowser"}}), "null");
  // The line starts with "default", not "app": the name counts for the scope check but is not
  // passed to the application launcher.
  EXPECT_EQ(launched(1), std::vector<std::string>{"default https://velquin.app/"});
  // The entry admits only that name, so no `with` is refused.
  EXPECT_EQ(call("open_url", {{"url", "https://velquin.app/"}}),
            "!Not allowed to open url https://velquin.app/");
}

TEST_F(OpenerServiceFixture, ArgumentsAreBoundWithThePageTexts) {
  // With empty scopes every URL would be refused, so getting the argument error for a valid `url`
  // with a bad `with` shows that binding comes before the scope check.
  build({}, {});
  struct Case {
    std::string command;
    json body;
    std::string expected;
  };
  const Case cases[] = {
      {"open_url", json::object(),
       "!invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url",
       {{"url", 5}},
       "!invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
      {"open_url",
       {{"url", "https://a.test/"}, {"with", true}},
       "!invalid args `with` for command `open_url`: invalid type: boolean `true`, expected a "
       "string"},
      {"open_path", json::object(),
       "!invalid args `path` for command `open_path`: command open_path missing required key "
       "path"},
      {"reveal_item_in_dir",
       {{"paths", "/tmp"}},
       "!invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"/tmp\", "
       "expected a sequence"},
      {"reveal_item_in_dir",
       {{"paths", json::array({"/tmp", 1})}},
       "!invalid args `paths` for command `reveal_item_in_dir`: invalid type: integer `1`, "
       "expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.body.dump());
    EXPECT_EQ(call(c.command, c.body), c.expected);
  }
}

TEST_F(OpenerServiceFixture, AScopeEntryThatDoesNotReadFailsTheCall) {
  // The build succeeds with the bad entry; it is read, and reported, only when the command is
  // called.
  build({entries(json::array({{{"url", 1}}})), {}}, {});
  EXPECT_EQ(call("open_url", {{"url", "https://a.test/"}}),
            "!error deserializing scope: invalid type: integer `1`, expected a string");
}

TEST_F(OpenerServiceFixture, OpenPathOpensTheResolvedFileWithTheNamedApplication) {
  fs::create_directories(dir_.path() / "docs");
  std::ofstream(dir_.path() / "docs" / "a.txt") << "a";
  std::ofstream(dir_.path() / "docs" / ".hidden") << "h";
  fs::create_symlink(dir_.path() / "docs" / "a.txt", dir_.path() / "link");
  const std::string docs = (dir_.path() / "docs").string();
  build({entries(json::array({{{"path", docs + "/*"}, {"app", "gedit"}}})), {}}, {});
  // The link itself lies outside docs, so only its target docs/a.txt can match the entry. The
  // launcher is then given that target, not the link.
  EXPECT_EQ(call("open_path", {{"path", (dir_.path() / "link").string()}, {"with", "gedit"}}),
            "null");
  EXPECT_EQ(launched(1), std::vector<std::string>{"app gedit " + docs + "/a.txt"});
  // Wildcards do not match a leading dot unless the settings say so.
  EXPECT_EQ(call("open_path", {{"path", docs + "/.hidden"}, {"with", "gedit"}}),
            "!Not allowed to open path " + docs + "/.hidden with gedit");
}

TEST_F(OpenerServiceFixture, SettingsDecideWhetherWildcardsMatchALeadingDot) {
  fs::create_directories(dir_.path() / "docs");
  std::ofstream(dir_.path() / "docs" / ".hidden") << "h";
  const std::string docs = (dir_.path() / "docs").string();
  build({entries(json::array({{{"path", docs + "/*"}}})), {}}, {},
        {{"opener", {{"requireLiteralLeadingDot", false}}}});
  EXPECT_EQ(call("open_path", {{"path", docs + "/.hidden"}}), "null");
  EXPECT_EQ(launched(1), std::vector<std::string>{"default " + docs + "/.hidden"});
}

TEST(OpenerServiceSettings, AWrongSettingStopsTheBuild) {
  // Stands outside the fixture, whose build() asserts success, so the display check from SetUp is
  // repeated here.
  VQ_REQUIRE_DISPLAY();
  runtime::Context context = test::test_context();
  // A string is not converted to a boolean, so the build itself fails and no command can run with
  // a guessed setting.
  context.config.plugins = {{"opener", {{"requireLiteralLeadingDot", "yes"}}}};
  runtime::AppBuilder builder;
  builder.service(std::make_shared<opener::OpenerService>());
  auto app = builder.build(std::move(context));
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.message(),
            "Error deserializing 'plugins.opener' within your Quarn configuration: invalid type: "
            "string \"yes\", expected a boolean");
}

}  // namespace
}  // namespace vq::bridge
