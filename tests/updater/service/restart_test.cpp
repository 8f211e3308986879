// The whole update as the user meets it, with the program itself: the page
// checks, downloads and installs a release made by scripts/release, asks
// for a restart, and the new version starts from the replaced application
// directory.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/test_http_server.h"
#include "e2e/child_process.h"
#include "support/engine_support.h"
#include "support/program_home.h"
#include "updater/service/release_support.h"
#include "updater/service/update_server.h"
#include "updater/service/updater_page.h"

namespace vq::updater {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::fs::path;

// The installed program: the real startup in a marked application
// directory under `scratch`.
path install_program(const testing::TempDir& scratch) {
  const path installed = scratch / "prefix" / "lib" / "velquin";
  testing::make_app_directory(installed, "");
  // Overwrites the empty `velquin` that make_app_directory wrote; without the option, copy_file
  // would fail because the file exists.
  std::filesystem::copy_file(VQ_UPDATE_TEST_APP_BIN, installed / "velquin",
                             std::filesystem::copy_options::overwrite_existing);
  return installed;
}

// The script of the page runs inside the started program and does the update, while the test
// serves the release and the page and learns of the progress through the page's reports. The proof
// file, written by the new version, is the sign that the relaunch worked.
TEST(UpdaterRestart, TheRestartedProgramIsTheInstalledRelease) {
  VQ_REQUIRE_DISPLAY();
  testing::TempDir scratch;
  testing::SigningKey key(scratch / "key");
  testing::UpdateServer updates;

  const path installed = install_program(scratch);
  // The release: a program that says which version it is and how it was
  // started.
  const path proof = scratch / "proof.txt";
  const path app = scratch / "build" / "lib" / "velquin";
  // The proof's path comes from the environment, so the text appears only if the relaunched
  // program still has the variables the first one was given. "$*" joins the arguments with single
  // spaces.
  testing::make_app_directory(app, "#!/bin/sh\necho \"new version: $*\" > \"$VQ_TEST_PROOF\"\n",
                              256 * 1024);
  const testing::Release release =
      testing::release_app(app, "0.3.0", "notes", key, updates.dist_url(), scratch / "dist");
  // Served under the archive's own name, because the address in latest.json is dist_url() followed
  // by that name.
  updates.file(release.archive_name, testing::read_file(release.archive));
  updates.manifest("linux", release.latest);

  test::TestHttpServer page(3000);
  ASSERT_GE(page.port(), 0) << "port 3000 is taken";
  // The script awaits the 'installed' report before it asks for the restart, since the restart
  // ends the program and the page with it. If the check fails, `rid` gets no usable id and the
  // result in the report shows the failure.
  page.page("/", std::string("<!doctype html><meta charset=utf-8><script>") +
                     test::kUpdaterPagePrelude + "</script><script>" + R"js(
    (async () => {
      const m = await invoke('check', {})
      const ch = channel()
      const result = await invoke('download_and_install', { rid: m.ok && m.ok.rid, onEvent: ch.arg })
      await report('installed', { version: m.ok && m.ok.version, result, end: await ch.done })
      await report('restart', await outcome(I.invoke('plugin:process|restart')))
    })().catch((e) => report('exception', String(e)))
  )js" + "</script>");
  page.start();

  // The inner braces around the endpoint make a JSON array with one element. The public key
  // belongs to the pair that signed the release.
  const json settings = {{"endpoints", {updates.endpoint()}},
                         {"pubkey", key.pubkey()},
                         {"dangerousInsecureTransportProtocol", true}};
  test::ProgramHome home;
  test::Env env = home.env("http://localhost:3000/");
  // The test program's startup parses this text and puts it in place as `plugins.updater`.
  env["VQ_TEST_UPDATER_SETTINGS"] = settings.dump();
  env["VQ_TEST_PROOF"] = proof.string();
  // Started from the installed directory, which is the one the update has to replace. The
  // arguments are there to be found again in the proof file.
  test::ChildProcess program({(installed / "velquin").string(), "--flag", "second arg"}, env);
  ASSERT_TRUE(program.started());

  auto installed_report = page.wait_for("/report/installed", 60s);
  // The script reports an exception under another name, which this wait does not see; listing the
  // page's requests brings it into the failure message.
  if (!installed_report) {
    std::string seen;
    for (const auto& r : page.requests()) seen += r.method + " " + r.path + " " + r.body + "\n";
    FAIL() << "no report; the page server saw:\n" << seen << "stderr:\n" << program.stderr_text();
  }
  const json outcome = json::parse(installed_report->body, nullptr, false);
  EXPECT_EQ(outcome["version"], "0.3.0");
  // The braces build the object {"ok":null}: the command succeeded and returned nothing.
  EXPECT_EQ(outcome["result"], json({{"ok", nullptr}})) << outcome;
  EXPECT_GE(outcome["end"].get<int>(), 3);

  auto status = program.wait(30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end; stderr:\n" << program.stderr_text();
  EXPECT_EQ(*status, 0) << program.stderr_text();
  // A file left over from the old program would be an extra entry, and the copied test executable
  // would differ from the script in content, so equality means a complete replacement.
  EXPECT_EQ(testing::tree_listing(installed), testing::tree_listing(app));

  // The relaunched program is the release's, with the launch arguments
  // after the program name.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // The new program may still be running when the first has ended, so the file is polled every 50
  // ms for up to 20 s. Empty text counts as not written yet.
  while (testing::read_file(proof).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(testing::read_file(proof), "new version: --flag second arg\n");
}

// The program left running over two releases: it checks and installs one,
// checks again and installs the next over it, then restarts into the
// second. The second installation replaces the application directory the
// program started from, though the running executable's file is gone by
// then.
TEST(UpdaterRestart, ASecondUpdateInTheSameRunReplacesTheFirst) {
  VQ_REQUIRE_DISPLAY();
  testing::TempDir scratch;
  testing::SigningKey key(scratch / "key");
  testing::UpdateServer updates;

  const path installed = install_program(scratch);
  const path proof = scratch / "proof.txt";
  const path first = scratch / "build-1" / "lib" / "velquin";
  // The two scripts differ in the word they write, so the proof tells which release was started
  // and not just that one was.
  testing::make_app_directory(first, "#!/bin/sh\necho \"first: $*\" > \"$VQ_TEST_PROOF\"\n");
  const path second = scratch / "build-2" / "lib" / "velquin";
  testing::make_app_directory(second, "#!/bin/sh\necho \"second: $*\" > \"$VQ_TEST_PROOF\"\n");
  const testing::Release release_1 =
      testing::release_app(first, "0.3.0", "one", key, updates.dist_url(), scratch / "dist-1");
  // A separate output directory keeps the archives apart: release_app picks the archive by its
  // ending and could not tell two of them from each other.
  const testing::Release release_2 =
      testing::release_app(second, "0.4.0", "two", key, updates.dist_url(), scratch / "dist-2");
  // Both archives are served at once, their names differing by version, and one key signs both, so
  // a single `pubkey` setting covers the two updates.
  updates.file(release_1.archive_name, testing::read_file(release_1.archive));
  updates.file(release_2.archive_name, testing::read_file(release_2.archive));
  // The first check asks for the default target, the second names the
  // platform key itself and so gets the later manifest.
  updates.manifest("linux", release_1.latest);
  updates.manifest("linux-x86_64", release_2.latest);

  test::TestHttpServer page(3000);
  ASSERT_GE(page.port(), 0) << "port 3000 is taken";
  // `install` awaits the end of its channel as well as the command, so the second check starts
  // only after the first installation is over. Each round uses its own channel and the id from its
  // own check. The restart comes after both, so the same process carries out both installations.
  page.page("/", std::string("<!doctype html><meta charset=utf-8><script>") +
                     test::kUpdaterPagePrelude + "</script><script>" + R"js(
    (async () => {
      const install = async (checkArgs) => {
        const m = await invoke('check', checkArgs)
        const ch = channel()
        const result = await invoke('download_and_install', { rid: m.ok && m.ok.rid, onEvent: ch.arg })
        await ch.done
        return { version: m.ok && m.ok.version, result }
      }
      const one = await install({})
      const two = await install({ target: 'linux-x86_64' })
      await report('installed', { one, two })
      await report('restart', await outcome(I.invoke('plugin:process|restart')))
    })().catch((e) => report('exception', String(e)))
  )js" + "</script>");
  page.start();

  const json settings = {{"endpoints", {updates.endpoint()}},
                         {"pubkey", key.pubkey()},
                         {"dangerousInsecureTransportProtocol", true}};
  test::ProgramHome home;
  test::Env env = home.env("http://localhost:3000/");
  env["VQ_TEST_UPDATER_SETTINGS"] = settings.dump();
  env["VQ_TEST_PROOF"] = proof.string();
  test::ChildProcess program({(installed / "velquin").string(), "--again"}, env);
  ASSERT_TRUE(program.started());

  // The single report comes after both rounds, so this wait of 90 s covers two checks, downloads
  // and installations.
  auto installed_report = page.wait_for("/report/installed", 90s);
  if (!installed_report) {
    std::string seen;
    for (const auto& r : page.requests()) seen += r.method + " " + r.path + " " + r.body + "\n";
    FAIL() << "no report; the page server saw:\n" << seen << "stderr:\n" << program.stderr_text();
  }
  const json outcome = json::parse(installed_report->body, nullptr, false);
  EXPECT_EQ(outcome["one"], json({{"version", "0.3.0"}, {"result", {{"ok", nullptr}}}})) << outcome;
  // The second check has to offer 0.4.0 while the process is still the one that was started before
  // the first update.
  EXPECT_EQ(outcome["two"], json({{"version", "0.4.0"}, {"result", {{"ok", nullptr}}}})) << outcome;

  auto status = program.wait(30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end; stderr:\n" << program.stderr_text();
  EXPECT_EQ(*status, 0) << program.stderr_text();
  // Compared with the second release alone: had the second installation not taken effect,
  // `velquin` would still hold the first script.
  EXPECT_EQ(testing::tree_listing(installed), testing::tree_listing(second));

  // The deadline uses the steady clock, so a change of the system time neither shortens nor
  // stretches the wait.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (testing::read_file(proof).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  // The argument given to the first process reaches the second release, though that process
  // installed another release in between.
  EXPECT_EQ(testing::read_file(proof), "second: --again\n");
}

}  // namespace
}  // namespace vq::updater
