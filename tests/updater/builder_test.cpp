/*
 * Checks how an updater is configured, up to the point where it could make a request. A Config and
 * the facts about the application go into an UpdaterBuilder, its setters override them, and
 * build() returns either a finished updater or an error text. The registration step comes before
 * that: make_updater_state() merges the registration options into the Config, and
 * updater_builder() starts a builder from the resulting state. The tests compare exact error
 * texts, so a changed wording fails here.
 */
#include <gtest/gtest.h>

#include "updater/updater.h"

namespace vq::updater {
namespace {

// The smallest configuration that build() accepts. The key "k" is enough because these tests stop
// at building, which does not reject it.
Config config_with_endpoint() {
  Config c;
  c.pubkey = "k";
  c.endpoints.push_back(url::Url::parse("https://updates.example/latest.json").value());
  return c;
}

// The platform is fixed, so the results do not depend on the machine running the tests.
// starting_executable keeps its default, and build() then uses the running executable unless a
// path is set on the builder.
AppFacts facts() {
  AppFacts f;
  f.app_name = "Velquin";
  f.current_version = base::Version::parse("0.2.15").value();
  f.platform = base::macos_x86_64_platform();
  return f;
}

// The name is judged before the value, so "Bad Name" with a line break in its value still reports
// the name. Tabs, bytes above 0x7f and an empty value pass, while CR, LF, DEL and NUL are refused.
TEST(UpdaterBuilder, HeaderChecksTheNameFirst) {
  struct Case {
    const char* name;
    const char* value;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"X-Token", "abc", nullptr},
      {"x-token", "tab\tand space and \xc3\xa9", nullptr},
      {"X-Empty", "", nullptr},
      {"Bad Name", "ok", "invalid HTTP header name"},
      {"Bad Name", "bad\nvalue", "invalid HTTP header name"},  // name first
      {"", "ok", "invalid HTTP header name"},
      {"X:Colon", "ok", "invalid HTTP header name"},
      {"X-Line", "a\r\nInjected: yes", "failed to parse header value"},
      {"X-Del", "a\x7f", "failed to parse header value"},
  };
  for (const Case& c : cases) {
    // A new builder for each case keeps an accepted header from reaching the next one.
    UpdaterBuilder builder(facts(), config_with_endpoint());
    auto st = builder.header(c.name, c.value);
    if (c.error == nullptr) {
      EXPECT_TRUE(st) << c.name << ": " << st.message();
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.message(), c.error) << c.name;
    }
  }
  UpdaterBuilder builder(facts(), config_with_endpoint());
  // The length is given because a string_view made from the bare literal would end at the NUL and
  // hold just "a", which is a valid value.
  auto st = builder.header("X-Nul", std::string_view("a\0b", 3));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.message(), "failed to parse header value");
}

// Names are compared without regard to case. The two configured values, stable and beta, both give
// way to "1", which in turn gives way to "2", so one value is left.
TEST(UpdaterBuilder, HeaderReplacesEveryEarlierValueOfTheName) {
  UpdaterBuilder builder(facts(), config_with_endpoint());
  HeaderMap configured;
  ASSERT_TRUE(configured.append("X-Channel", "stable"));
  ASSERT_TRUE(configured.append("x-channel", "beta"));
  builder.set_headers(configured);
  ASSERT_TRUE(builder.header("X-CHANNEL", "1"));
  ASSERT_TRUE(builder.header("x-channel", "2"));
  EXPECT_EQ(builder.headers().values("X-Channel"), std::vector<std::string>{"2"});
}

// 1500 ms is split into 1 second and 500,000,000 nanoseconds, and 999 ms leaves the seconds at 0.
TEST(UpdaterBuilder, TimeoutIsKeptAsSecondsAndNanoseconds) {
  UpdaterBuilder builder(facts(), config_with_endpoint());
  builder.set_timeout_millis(1500);
  ASSERT_TRUE(builder.timeout().has_value());
  EXPECT_EQ(builder.timeout()->seconds, 1u);
  EXPECT_EQ(builder.timeout()->nanoseconds, 500'000'000u);
  EXPECT_EQ(Duration::from_millis(999), (Duration{0, 999'000'000}));
  // UINT64_MAX milliseconds are about 1.8e25 ns, far beyond the 9.2e18 or so that a signed 64-bit
  // count holds. The conversion stops at the maximum and does not wrap round to a short or
  // negative timeout.
  EXPECT_EQ(Duration::from_millis(UINT64_MAX).to_chrono(), std::chrono::nanoseconds::max());
}

// The result is the directory of the executable, or, when Contents/MacOS occurs in the path, the
// directory two levels further up: /Applications/X.app/Contents/MacOS becomes /Applications/X.app.
// A bare "x" succeeds with an empty path, whereas "/" and "" name no file in a directory and fail.
TEST(UpdaterBuilder, InstallPathFromTheExecutable) {
  struct Case {
    const char* executable;
    const char* install_path;  // nullptr: cannot be determined
  };
  const Case cases[] = {
      {"/Applications/X.app/Contents/MacOS/X", "/Applications/X.app"},
      {"/opt/tool/bin/x", "/opt/tool/bin"},
      {"/usr/local/lib/velquin/velquin", "/usr/local/lib/velquin"},
      {"/x", "/"},
      {"/a/b/Contents/MacOS-old/x", "/a/b"},  // the substring anywhere counts
      {"/Contents/MacOS/x", "/"},
      {"x", ""},
      {"/", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto path = extract_path_from_executable(c.executable);
    if (c.install_path == nullptr) {
      ASSERT_FALSE(path) << c.executable;
      EXPECT_EQ(path.message(), "Failed to determine updater package extract path.");
    } else {
      ASSERT_TRUE(path) << c.executable << ": " << path.message();
      EXPECT_EQ(path->string(), c.install_path) << c.executable;
    }
  }
}

TEST(UpdaterBuilder, BuildErrors) {
  Config no_endpoints = config_with_endpoint();
  no_endpoints.endpoints.clear();
  auto empty = UpdaterBuilder(facts(), no_endpoints).build();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.message(), "Updater does not have any endpoints set.");

  // The Config given here still has no endpoints, so success shows that build() judges the list as
  // the setters left it.
  UpdaterBuilder override_endpoints(facts(), no_endpoints);
  override_endpoints.set_endpoints({url::Url::parse("https://other.example/").value()});
  override_endpoints.set_executable_path("/opt/app/app");
  auto built = override_endpoints.build();
  ASSERT_TRUE(built) << built.message();
  EXPECT_EQ(built->endpoints.at(0).href(), "https://other.example/");

  UpdaterBuilder root(facts(), config_with_endpoint());
  // The root has no parent directory, so the path cannot be worked out and build() passes that
  // error on.
  root.set_executable_path("/");
  auto no_parent = root.build();
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.message(), "Failed to determine updater package extract path.");
}

TEST(UpdaterBuilder, BuildUsesTheRunningExecutable) {
  auto built = UpdaterBuilder(facts(), config_with_endpoint()).build();
  ASSERT_TRUE(built) << built.message();
  auto exe = current_executable_path();
  ASSERT_TRUE(exe);
  // Plain parent_path() is the right expectation as long as the test binary does not itself lie
  // under a Contents/MacOS directory.
  EXPECT_EQ(built->extract_path, exe->parent_path());
  EXPECT_EQ(built->platform.arch, "x86_64");
  EXPECT_EQ(built->app_name, "Velquin");
  EXPECT_EQ(built->current_version.to_string(), "0.2.15");
}

TEST(UpdaterBuilder, BuildUsesThePathTakenAtStart) {
  // What the operating system says now may be a removed file: the path
  // taken at start decides, and an error taking it is the build's.
  AppFacts f = facts();
  f.starting_executable = std::filesystem::path("/opt/velquin/lib/velquin/velquin");
  auto built = UpdaterBuilder(f, config_with_endpoint()).build();
  ASSERT_TRUE(built) << built.message();
  EXPECT_EQ(built->extract_path, "/opt/velquin/lib/velquin");

  // starting_executable holds either a path or the error met while taking it. The error causes no
  // trouble until build() needs the path.
  f.starting_executable = base::make_error("the executable path goes through a link");
  auto failed = UpdaterBuilder(f, config_with_endpoint()).build();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.message(), "the executable path goes through a link");

  // The builder's own override still comes first.
  UpdaterBuilder overridden(f, config_with_endpoint());
  // The facts still carry the error from above, so this success shows that an override keeps
  // build() from looking at it.
  overridden.set_executable_path("/Applications/Velquin.app/Contents/MacOS/velquin");
  auto bundle = overridden.build();
  ASSERT_TRUE(bundle) << bundle.message();
  EXPECT_EQ(bundle->extract_path, "/Applications/Velquin.app");
}

// The options are merged in different ways: a registered key replaces the configured one,
// installer arguments are added after the configured ones, and the target is carried over into the
// state.
TEST(UpdaterState, SetupStepAppliesRegistrationOptions) {
  Config config = config_with_endpoint();
  config.windows = WindowsConfig{{"/configured"}, WindowsUpdateInstallMode::kQuiet};
  RegistrationOptions options;
  options.pubkey = "registered-key";
  options.installer_args = {"/extra"};
  options.target = "custom";
  ASSERT_TRUE(options.headers.insert("X-From", "registration"));

  UpdaterState state = make_updater_state(config, options);
  EXPECT_EQ(state.config.pubkey, "registered-key");
  EXPECT_EQ(state.config.windows->installer_args,
            (std::vector<std::string>{"/configured", "/extra"}));
  EXPECT_EQ(state.target, "custom");

  // Without a windows object the extra installer arguments have nowhere to go.
  config.windows.reset();
  EXPECT_FALSE(make_updater_state(config, options).config.windows.has_value());
  // Without a registration key the configured one stays.
  EXPECT_EQ(make_updater_state(config, RegistrationOptions{}).config.pubkey, "k");
}

// Follows values all the way from the registration options and the Config through the state and
// the builder into the finished updater.
TEST(UpdaterState, BuilderStartsFromTheState) {
  Config config = config_with_endpoint();
  config.windows = WindowsConfig{{"/q"}, WindowsUpdateInstallMode::kQuiet};
  RegistrationOptions options;
  options.target = "linux-custom";
  ASSERT_TRUE(options.headers.insert("X-From", "registration"));
  UpdaterState state = make_updater_state(config, options);

  bool exited = false;
  AppFacts f = facts();
  f.args = {"velquin", "--flag"};
  // The lambda refers to a local variable, so the updater that carries it must not be asked to
  // call it after this test returns.
  f.before_exit = [&] { exited = true; };
  UpdaterBuilder builder = updater_builder(state, f);
  // Without this the extract path would be the directory of the test binary, which differs between
  // build trees.
  builder.set_executable_path("/Applications/Velquin.app/Contents/MacOS/velquin");
  ASSERT_TRUE(builder.header("x-from", "check"));  // a check's header wins over configured ones
  auto updater = builder.build();
  ASSERT_TRUE(updater) << updater.message();
  EXPECT_EQ(updater->target, "linux-custom");
  EXPECT_EQ(updater->headers.values("X-From"), std::vector<std::string>{"check"});
  EXPECT_EQ(updater->current_exe_args, (std::vector<std::string>{"velquin", "--flag"}));
  EXPECT_EQ(updater->installer_args, std::vector<std::string>{"/q"});
  EXPECT_EQ(updater->extract_path, "/Applications/Velquin.app");
  ASSERT_TRUE(updater->on_before_exit);
  updater->on_before_exit();
  EXPECT_TRUE(exited);
}

}  // namespace
}  // namespace vq::updater
