// POSIX path operations as the page's path API defines them.

#include "bridge/services/path_ops.h"

#include <gtest/gtest.h>

namespace vq::bridge::path_ops {
namespace {

// Each table-driven test feeds paths to one operation and compares the resulting text; the
// absolute-path test checks its few inputs directly. None of the paths has to exist, since the
// results follow from the text. Resolving also needs a working directory, which the test passes
// in, so the process's own does not matter.
struct OneArg {
  const char* path;
  const char* want;
};

TEST(PathOps, Basename) {
  // Trailing slashes are dropped before the last part is taken, so `/a/b/` gives `b`. The root and
  // the empty path have no name at all.
  const OneArg cases[] = {
      {"/a/b/c.txt", "c.txt"},
      {"/a/b/", "b"},
      {"a//", "a"},
      {"c", "c"},
      {"/", ""},
      {"", ""},
      {"//", ""},
      {"a/..", ".."},
      {"/a/.hidden", ".hidden"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bridge::services::path_ops::basename(c.path), c.want) << c.path;

  struct WithExt {
    const char* path;
    const char* ext;
    const char* want;
  };
  // The suffix is matched as plain text and needs no dot: cutting `txt` from `file.txt` leaves
  // `file.`. It is applied after trailing slashes are gone.
  const WithExt ext_cases[] = {
      {"/a/file.txt", ".txt", "file"},
      {"/a/file.txt", "txt", "file."},
      {"/a/file.txt", ".md", "file.txt"},
      {"/a/.txt", ".txt", ".txt"},  // the whole name is never cut away
      {"/a/b.txt/", ".txt", "b"},
      {"/a/file.txt", "", "file.txt"},
  };
  for (const auto& c : ext_cases)
    EXPECT_EQ(bridge::services::path_ops::basename(c.path, c.ext), c.want) << c.path;
}

TEST(PathOps, Dirname) {
  const OneArg cases[] = {
      {"/a/b/c", "/a/b"}, {"/a/b/", "/a"}, {"/a", "/"},  {"/", "/"},    {"a", "."},
      {"a/b", "a"},       {"", "."},       {"//a", "/"}, {"a//b", "a"}, {"../x", ".."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bridge::services::path_ops::dirname(c.path), c.want) << c.path;
}

TEST(PathOps, Extname) {
  // A name's leading dot starts no extension, so `.bashrc` has none but `.a.md` has `.md`. Only
  // the last part counts: the dot in `a.b/c` is ignored.
  const OneArg cases[] = {
      {"index.html", ".html"},
      {"a.tar.gz", ".gz"},
      {"index.", "."},
      {"index", ""},
      {".bashrc", ""},
      {".a.md", ".md"},
      {"a.b/c", ""},
      {"a/b.c/", ".c"},
      {"..", ""},
      {"...", "."},
      {"", ""},
      {"/", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bridge::services::path_ops::extname(c.path), c.want) << c.path;
}

TEST(PathOps, IsAbsolute) {
  EXPECT_TRUE(bridge::services::path_ops::is_absolute("/"));
  EXPECT_TRUE(bridge::services::path_ops::is_absolute("/a/../b"));
  EXPECT_FALSE(bridge::services::path_ops::is_absolute(""));
  EXPECT_FALSE(bridge::services::path_ops::is_absolute("a/b"));
  // The tilde is an ordinary character here, not the home directory.
  EXPECT_FALSE(bridge::services::path_ops::is_absolute("~/a"));
  EXPECT_FALSE(bridge::services::path_ops::is_absolute("./a"));
}

TEST(PathOps, Normalize) {
  // Parent steps above the root vanish, but a relative path keeps them: `a/b/../../..` becomes
  // `..`. A trailing slash survives, even when nothing else does, as in `a/../`.
  const OneArg cases[] = {
      {"/a//b/./c/..", "/a/b"},
      {"/a/b/../../..", "/"},
      {"a/b/../../..", ".."},
      {"../a/./b", "../a/b"},
      {"a/b/", "a/b/"},
      {"a/..", "."},
      {"a/../", "./"},
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"./", "./"},
      {"/..", "/"},
      {"a/./../../b/", "../b/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bridge::services::path_ops::normalize(c.path), c.want) << c.path;
}

TEST(PathOps, Join) {
  struct Case {
    std::vector<std::string> parts;
    const char* want;
  };
  // Empty parts are skipped and the joined text is normalized: `a` with `../../b` is `a/../../b`,
  // hence `../b`.
  const Case cases[] = {
      {{"/a", "b", "c"}, "/a/b/c"},
      {{"/a/", "/b/", "c/"}, "/a/b/c/"},  // an absolute part is appended, not restarted
      {{"a", "", "b"}, "a/b"},
      {{"a", "../../b"}, "../b"},
      {{"/a", ".."}, "/"},
      {{}, "."},
      {{"", ""}, "."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bridge::services::path_ops::join(c.parts), c.want) << c.want;
}

TEST(PathOps, Resolve) {
  struct Case {
    std::vector<std::string> parts;
    const char* want;
  };
  // Relative parts build on the working directory, and unlike join the trailing slash is dropped.
  const Case cases[] = {
      {{"/a/b", "./c"}, "/a/b/c"},
      {{"/a/b", "/c", "d"}, "/c/d"},  // the last absolute part
                                      // restarts
      {{"a", "b/"}, "/work/here/a/b"},
      {{"../x"}, "/work/x"},
      {{}, "/work/here"},
      {{"", ""}, "/work/here"},
      {{"/a/b/.."}, "/a"},
      {{"/"}, "/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bridge::services::path_ops::resolve(c.parts, "/work/here"), c.want) << c.want;
}

}  // namespace
}  // namespace vq::bridge::path_ops
