// Which files the page may open: path patterns, path variables, and the
// scope check on the resolved path (links followed before judging).

#include "bridge/opener/path_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bridge/opener/path_pattern.h"
#include "bridge/opener/path_variables.h"

namespace vq::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(PathPattern, Matches) {
  struct Case {
    const char* pattern;
    const char* path;
    bool literal_dot;
    bool expected;
  };
  const Case cases[] = {
      {"/home/u/a.txt", "/home/u/a.txt", true, true},
      {"/home/u/*", "/home/u/a.txt", true, true},
      {"/home/u/*", "/home/u/d/a.txt", true, false},  // * stays in one component
      {"/home/u/**", "/home/u/d/e/a.txt", true, true},
      {"/home/u/**", "/home/u", true, true},  // ** may match nothing
      {"/home/u/**/a.txt", "/home/u/a.txt", true, true},
      {"/home/u/**/a.txt", "/home/u/x/y/a.txt", true, true},
      {"/home/u/**/a.txt", "/home/u/x/y/b.txt", true, false},
      {"/home/u/*.txt", "/home/u/.hidden.txt", true, false},
      {"/home/u/*.txt", "/home/u/.hidden.txt", false, true},
      {"/home/u/.*", "/home/u/.hidden", true, true},
      {"/home/u/**", "/home/u/.ssh/id_ed25519", true, false},  // ** does not enter .ssh
      {"/home/u/**", "/home/u/.ssh/id_ed25519", false, true},
      {"/home/u/.ssh/**", "/home/u/.ssh/id_ed25519", true, true},
      {"/home/u/?.txt", "/home/u/a.txt", true, true},
      {"/home/u/[ab].txt", "/home/u/c.txt", true, false},
      {"/home/u//docs/", "/home/u/docs", true, true},  // repeated and trailing '/'
      {"/home/u/docs", "/home/u/docs/x", true, false},
      {"home/u/*", "/home/u/a", true, false},  // relative pattern, absolute path
      {"/home/u/*", "home/u/a", true, false},
      {"/", "/", true, true},
      {"/**", "/etc/passwd", true, true},
      {"/home/u/\\*", "/home/u/*", true, true},  // escaped wildcard is literal
      {"/home/u/\\*", "/home/u/a", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.path + (c.literal_dot ? " (dot)" : ""));
    EXPECT_EQ(opener::path_pattern_matches(c.pattern, c.path, c.literal_dot), c.expected);
  }
}

TEST(PathVariables, LeadingVariablesAreReplaced) {
  const opener::PathVariables vars{{"HOME", "/home/u"}, {"APPDATA", "/home/u/.local/share/app"}};
  struct Case {
    const char* pattern;
    std::string expected;  // "!" + message for errors
  };
  const Case cases[] = {
      {"$HOME/Downloads/**", "/home/u/Downloads/**"},
      {"$HOME", "/home/u"},
      {"$APPDATA/*.db", "/home/u/.local/share/app/*.db"},
      {"/srv/$HOME/x", "/srv/$HOME/x"},  // only at the start
      {"$HOME.bak/x", "$HOME.bak/x"},    // not a variable name followed by '/'
      {"$/x", "$/x"},
      {"$DOWNLOAD/x", "!unknown path variable `$DOWNLOAD`"},
      {"$home/x", "!unknown path variable `$home`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto out = opener::expand_path_variables(c.pattern, vars);
    EXPECT_EQ(out.ok() ? *out : "!" + out.message(), c.expected);
  }
}

TEST(PathVariables, PlatformVariablesFollowTheEnvironment) {
  const opener::PathVariables vars = opener::platform_path_variables("app.velquin.desktop");
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') {
    EXPECT_EQ(vars.at("HOME"), fs::path(home).lexically_normal());
    EXPECT_EQ(vars.at("APPDATA").filename(), "app.velquin.desktop");
  }
  EXPECT_TRUE(vars.count("TEMP"));
}

// A directory tree with a link into a denied place and a link out of the
// allowed one.
class PathScopeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vq-path-scope-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "allowed" / "sub");
    fs::create_directories(root_ / "secret");
    std::ofstream(root_ / "allowed" / "a.txt") << "a";
    std::ofstream(root_ / "allowed" / "sub" / "b.txt") << "b";
    std::ofstream(root_ / "secret" / "key") << "k";
    fs::create_directory_symlink(root_ / "secret", root_ / "allowed" / "door");
    fs::create_symlink(root_ / "allowed" / "a.txt", root_ / "elsewhere.txt");
    fs::create_symlink(root_ / "allowed" / "not-yet.txt", root_ / "dangling.txt");
  }
  void TearDown() override { fs::remove_all(root_); }

  opener::OpenerScope scope(const json& allow, const json& deny = json::array()) const {
    const opener::PathVariables vars{{"ROOT", root_}};
    auto s = opener::read_opener_scope(std::vector<json>(allow.begin(), allow.end()),
                                       std::vector<json>(deny.begin(), deny.end()), vars);
    EXPECT_TRUE(s.ok()) << s.message();
    return s.ok() ? std::move(s).value() : opener::OpenerScope{};
  }
  std::string verdict(const opener::OpenerScope& s, const fs::path& path,
                      const std::optional<std::string>& with = std::nullopt) const {
    auto r = opener::check_path_allowed(s, path.string(), with, true);
    return r ? "" : r.message();
  }

  fs::path root_;
};

TEST_F(PathScopeFixture, TheResolvedPathIsJudged) {
  const auto allowed = scope(json::array({{{"path", "$ROOT/allowed/**"}}}));
  EXPECT_EQ(verdict(allowed, root_ / "allowed" / "sub" / "b.txt"), "");
  EXPECT_EQ(verdict(allowed, root_ / "allowed" / "sub" / ".." / "a.txt"), "");
  // A link inside the allowed tree that leads out of it is judged by its target.
  const fs::path through_door = root_ / "allowed" / "door" / "key";
  EXPECT_EQ(verdict(allowed, through_door), "Not allowed to open path " + through_door.string());
  // "..": the path leaves the allowed tree.
  const fs::path dotdot = root_ / "allowed" / ".." / "secret" / "key";
  EXPECT_EQ(verdict(allowed, dotdot), "Not allowed to open path " + dotdot.string());
  // A link outside that leads in is allowed; so is a dangling link whose
  // target lies inside.
  EXPECT_EQ(verdict(allowed, root_ / "elsewhere.txt"), "");
  EXPECT_EQ(verdict(allowed, root_ / "dangling.txt"), "");
  // The page's text is what the refusal names, with `with`.
  EXPECT_EQ(verdict(allowed, root_ / "allowed" / "a.txt", "gimp"),
            "Not allowed to open path " + (root_ / "allowed" / "a.txt").string() + " with gimp");
}

TEST_F(PathScopeFixture, DenyWinsAndTheAllowedResultIsTheResolvedPath) {
  const auto s = scope(json::array({{{"path", "$ROOT/**"}, {"app", true}}}),
                       json::array({{{"path", "$ROOT/secret/**"}}}));
  EXPECT_EQ(verdict(s, root_ / "allowed" / "door" / "key"),
            "Not allowed to open path " + (root_ / "allowed" / "door" / "key").string());
  EXPECT_EQ(verdict(s, root_ / "secret" / "key", "vim"),
            "Not allowed to open path " + (root_ / "secret" / "key").string() + " with vim");
  auto resolved =
      opener::check_path_allowed(s, (root_ / "elsewhere.txt").string(), std::nullopt, true);
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(*resolved, fs::canonical(root_ / "allowed" / "a.txt"));
}

TEST_F(PathScopeFixture, AnEntryMustBothMatchThePathAndAdmitWith) {
  // One entry admits any application, but only for one file: it must not
  // lend its `app` to the other entry's paths.
  const auto s = scope(json::array(
      {{{"path", "$ROOT/allowed/**"}}, {{"path", "$ROOT/allowed/sub/b.txt"}, {"app", true}}}));
  EXPECT_EQ(verdict(s, root_ / "allowed" / "sub" / "b.txt", "gimp"), "");
  EXPECT_EQ(verdict(s, root_ / "allowed" / "a.txt", "gimp"),
            "Not allowed to open path " + (root_ / "allowed" / "a.txt").string() + " with gimp");
  EXPECT_EQ(verdict(s, root_ / "allowed" / "a.txt"), "");
}

TEST_F(PathScopeFixture, UrlEntriesDoNotAdmitPaths) {
  const auto s = scope(json::array({{{"url", "*"}, {"app", true}}}));
  EXPECT_EQ(verdict(s, root_ / "allowed" / "a.txt"),
            "Not allowed to open path " + (root_ / "allowed" / "a.txt").string());
}

}  // namespace
}  // namespace vq::bridge
