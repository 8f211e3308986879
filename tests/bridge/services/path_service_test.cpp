// The path service's commands: argument keys and binding errors, and the
// well-known directories of the user running the tests.

#include "bridge/services/path_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "bridge/services/path_ops.h"
#include "bridge/services/service_harness.h"

namespace vq::bridge {
namespace {

using nlohmann::json;
using test::Answer;
using test::call;
using test::run_app;

// The tests send JSON bodies to the path service's commands and check the answers. The path rules
// are sampled lightly, with most of the attention on how arguments are read: optional keys, wrong
// types and missing values. The directory test then uses the real environment of the process, so
// it derives what it expects from HOME instead of fixed paths.
TEST(PathService, CommandsReadTheirArgumentsByKey) {
  VQ_REQUIRE_DISPLAY();
  services::PathService service;
  run_app({}, [&](const runtime::AppHandle& app) {
    EXPECT_EQ(call(service, app, "basename", json{{"path", "/a/b.txt"}}), (Answer{true, "b.txt"}));
    EXPECT_EQ(call(service, app, "basename", json{{"path", "/a/b.txt"}, {"ext", ".txt"}}).value,
              "b");
    // An explicit null for the optional `ext` means the same as leaving it out.
    EXPECT_EQ(call(service, app, "basename", json{{"path", "/a/b.txt"}, {"ext", nullptr}}).value,
              "b.txt");
    EXPECT_EQ(call(service, app, "dirname", json{{"path", "/a/b.txt"}}).value, "/a");
    EXPECT_EQ(call(service, app, "extname", json{{"path", "/a/b.txt"}}).value, ".txt");
    EXPECT_EQ(call(service, app, "is_absolute", json{{"path", "a"}}), (Answer{true, false}));
    EXPECT_EQ(call(service, app, "normalize", json{{"path", "/a/./b/../c"}}).value, "/a/c");
    EXPECT_EQ(call(service, app, "join", json{{"paths", {"/a", "b", "../c"}}}).value, "/a/c");

    // The service resolves against the process's working directory, so the expected path has to be
    // read at run time.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // In the root directory, plain concatenation would expect `//x`, so that case is spelled out.
    EXPECT_EQ(call(service, app, "resolve", json{{"paths", {"x"}}}).value,
              std::string(cwd) == "/" ? "/x" : std::string(cwd) + "/x");
    EXPECT_EQ(call(service, app, "resolve", json{{"paths", {"x", "/y"}}}).value, "/y");

    EXPECT_EQ(call(service, app, "dirname", json::object()).error(),
              "invalid args `path` for command `dirname`: command dirname missing required key "
              "path");
    EXPECT_EQ(call(service, app, "join", json{{"paths", "/a"}}).error(),
              "invalid args `paths` for command `join`: invalid type: string \"/a\", expected a "
              "sequence");
    // One bad element rejects the whole list, and the error names the key rather than the
    // element's position.
    EXPECT_EQ(call(service, app, "resolve", json{{"paths", {"a", 1}}}).error(),
              "invalid args `paths` for command `resolve`: invalid type: integer `1`, expected a "
              "string");
    // Null passes for an optional argument, but a value of another type does not.
    EXPECT_EQ(call(service, app, "basename", json{{"path", "a"}, {"ext", true}}).error(),
              "invalid args `ext` for command `basename`: invalid type: boolean `true`, expected "
              "a string");
    // A raw bytes body has no keys, so it gets its own message instead of the one for a missing
    // key.
    EXPECT_EQ(call(service, app, "extname", std::vector<uint8_t>{}).error(),
              "invalid args `path` for command `extname`: command extname expected a value for "
              "key path but the IPC call used a bytes payload");
  });
}

TEST(PathService, ResolvesWellKnownDirectoriesForThisUser) {
  VQ_REQUIRE_DISPLAY();
  services::PathService service;
  run_app({}, [&](const runtime::AppHandle& app) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    // Normalizing keeps a trailing slash, which the resolved home does not have, so `/home/ann/`
    // is cut to `/home/ann` below. A home of `/` must stay whole.
    std::string h = services::path_ops::normalize(home);
    if (h.size() > 1 && h.back() == '/') h.pop_back();
    EXPECT_EQ(call(service, app, "resolve_directory", json{{"directory", 21}}), (Answer{true, h}));
    // The optional path is appended to the directory and normalized, so `notes/..` cancels out.
    EXPECT_EQ(call(service, app, "resolve_directory",
                   json{{"directory", 21}, {"path", "notes/../today.txt"}})
                  .value,
              h + "/today.txt");
    // The application's directories are named by the identifier.
    const std::string app_data =
        call(service, app, "resolve_directory", json{{"directory", 14}}).value;
    // Only the end is compared, because the part before it depends on the user's data directory.
    EXPECT_TRUE(app_data.ends_with("/app.velquin.desktop.test")) << app_data;

    // 99 is a valid integer, so reading the arguments succeeds and the directory lookup itself
    // fails, hence no `invalid args` prefix.
    EXPECT_EQ(call(service, app, "resolve_directory", json{{"directory", 99}}).error(),
              "unknown base directory 99");
    // Directories are chosen by number; their names are not accepted.
    EXPECT_EQ(call(service, app, "resolve_directory", json{{"directory", "Home"}}).error(),
              "invalid args `directory` for command `resolve_directory`: invalid type: string "
              "\"Home\", expected i64");
    EXPECT_EQ(call(service, app, "resolve_directory", json{{"directory", 21}, {"path", 3}}).error(),
              "invalid args `path` for command `resolve_directory`: invalid type: integer `3`, "
              "expected a string");
  });
}

}  // namespace
}  // namespace vq::bridge
