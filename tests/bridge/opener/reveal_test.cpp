// Revealing files: one ShowItems request on the session bus with the
// canonical file URIs, and the parent folders opened when no file manager
// answers.

#include "bridge/opener/reveal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "bridge/opener/fake_file_manager.h"
#include "bridge/opener/recording_script.h"

namespace vq::bridge {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Calls reveal_items_in_dir on a small directory tree and watches the two ways a reveal can go:
// requests recorded by a fake file manager on the session bus, and folders that a script standing
// in for the opener appends to a log. A test that wants the bus route creates the fake before the
// call and keeps it until its checks are done. Without one, or with one that fails, the fallback
// runs and opened() waits for its log lines.
class RevealFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "one");
    fs::create_directories(dir_.path() / "two words");
    std::ofstream(dir_.path() / "one" / "a.txt") << "a";
    std::ofstream(dir_.path() / "one" / "b.txt") << "b";
    std::ofstream(dir_.path() / "two words" / "c%.txt") << "c";
    fs::create_symlink(dir_.path() / "one" / "a.txt", dir_.path() / "link-to-a");
    // The opener of the fallback appends each folder it is given.
    test::write_script(opener_, "printf '%s\\n' \"$1\" >> '" + log_.string() + "'\n");
  }

  // Folders the fallback opened, once `count` are there.
  std::multiset<std::string> opened(size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A multiset ignores the order in which the openers finish but keeps duplicates, so a folder
    // opened twice would still show.
    std::multiset<std::string> lines;
    do {
      lines.clear();
      std::ifstream in(log_);
      for (std::string line; std::getline(in, line);) lines.insert(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return lines;
  }

  opener::Launchers launchers() const {
    // The application launcher points nowhere because revealing is expected to use only the
    // default opener.
    return opener::Launchers{opener_.string(), "/nonexistent/launcher"};
  }
  // Nothing is escaped here, so `tail` has to be given already percent-encoded.
  std::string uri(const std::string& tail) const { return "file://" + dir_.path().string() + tail; }

  TempDir dir_{"reveal"};
  fs::path opener_ = dir_.path() / "opener";
  fs::path log_ = dir_.path() / "opened.log";
};

TEST_F(RevealFixture, TheFileManagerGetsEveryCanonicalFileUriInOneRequest) {
  test::FakeFileManager file_manager;
  // Without a bus the fallback would run and the expectations below could not hold.
  if (!file_manager.ok()) GTEST_SKIP() << "no session bus: " << file_manager.error();
  const std::vector<std::string> paths{(dir_.path() / "link-to-a").string(),
                                       (dir_.path() / "one" / ".." / "one" / "b.txt").string(),
                                       (dir_.path() / "two words" / "c%.txt").string()};
  auto status = opener::reveal_items_in_dir(paths, launchers());
  ASSERT_TRUE(status.ok()) << status.message();
  // One inner list means one request, in the order of the paths given. The link became its target,
  // ".." was folded away, the space became %20 and the percent sign %25.
  const std::vector<std::vector<std::string>> expected{
      {uri("/one/a.txt"), uri("/one/b.txt"), uri("/two%20words/c%25.txt")}};
  EXPECT_EQ(file_manager.calls(), expected);
  EXPECT_FALSE(fs::exists(log_)) << "the fallback ran although the file manager answered";
}

TEST_F(RevealFixture, APathThatDoesNotExistIsTheErrorAndNothingIsShown) {
  test::FakeFileManager file_manager;
  // The first path exists, yet it is not shown either: one missing path fails the whole call
  // before any request or fallback.
  auto status = opener::reveal_items_in_dir(
      {(dir_.path() / "one" / "a.txt").string(), (dir_.path() / "missing").string()}, launchers());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "No such file or directory (os error 2)");
  EXPECT_TRUE(file_manager.calls().empty());
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(RevealFixture, WithoutAFileManagerEachParentFolderIsOpenedOnce) {
  // No owner of the name on this bus (or no bus at all).
  const std::vector<std::string> paths{(dir_.path() / "one" / "a.txt").string(),
                                       (dir_.path() / "two words" / "c%.txt").string(),
                                       (dir_.path() / "link-to-a").string()};
  ASSERT_TRUE(opener::reveal_items_in_dir(paths, launchers()).ok());
  const std::multiset<std::string> expected{(dir_.path() / "one").string(),
                                            (dir_.path() / "two words").string()};
  EXPECT_EQ(opened(2), expected);
}

TEST_F(RevealFixture, AFileManagerThatFailsFallsBackToo) {
  test::FakeFileManager file_manager(/*fail_calls=*/true);
  if (!file_manager.ok()) GTEST_SKIP() << "no session bus: " << file_manager.error();
  ASSERT_TRUE(
      opener::reveal_items_in_dir({(dir_.path() / "one" / "b.txt").string()}, launchers()).ok());
  // The request did reach the file manager, so the fallback was caused by its failure and not by
  // its absence.
  EXPECT_EQ(file_manager.calls().size(), 1u);
  EXPECT_EQ(opened(1), std::multiset<std::string>{(dir_.path() / "one").string()});
}

TEST_F(RevealFixture, AFallbackThatCannotStartIsTheError) {
  // The path to reveal exists here, so the same error text as for a missing path can only come
  // from starting the opener.
  auto status = opener::reveal_items_in_dir(
      {(dir_.path() / "one" / "b.txt").string()},
      opener::Launchers{(dir_.path() / "missing").string(), "gtk-launch"});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "No such file or directory (os error 2)");
}

TEST_F(RevealFixture, NoPathsShowNothing) {
  // No skip is needed without a bus, as the expected list of calls is empty in either case.
  test::FakeFileManager file_manager;
  EXPECT_TRUE(opener::reveal_items_in_dir({}, launchers()).ok());
  EXPECT_TRUE(file_manager.calls().empty());
}

}  // namespace
}  // namespace vq::bridge
