// What the update server (or whoever stands in for it) cannot do: make the
// program start with a plain-text endpoint, or get an archive installed that
// the compiled-in key did not sign exactly as served.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/test_http_server.h"
#include "e2e/child_process.h"
#include "support/engine_support.h"
#include "support/program_home.h"
#include "updater/service/release_support.h"
#include "updater/service/update_server.h"
#include "updater/service/updater_page.h"

// Xlib defines `Status` as a macro: after every project header.
#include "support/program_close.h"

namespace vq::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace ut = updater::testing;

// Checks what the updater refuses, each refusal paired with a control that must succeed, since a
// setup that refused everything would otherwise pass. The first test starts a program once per
// endpoint list and expects a plain HTTP entry to end it before a window appears or a request is
// sent. The second serves four bad archives and the genuine release from one local server and
// drives them through the page's check and download_and_install calls. Error texts are compared
// whole, so rewording one in the updater breaks a test here.
constexpr const char kHttpsOnly[] =
    "error while running velquin application: Error deserializing 'plugins.updater' within your "
    "Quarn configuration: The configured updater endpoint must use a secure protocol like "
    "`https`.\n";

// The program's start-up with the updater's settings of each case.
TEST(UpdateEndpoint, APlainHttpEndpointStopsTheProgramAtStartUp) {
  VQ_REQUIRE_DISPLAY();
  XProbe probe;
  ASSERT_TRUE(probe.ok());
  TestHttpServer updates;
  updates.start();
  const std::string http = updates.origin() + "/latest.json";
  struct Case {
    json endpoints;
    bool starts;
  };
  // One plain entry refuses the whole list wherever it stands: the second case puts it after an
  // HTTPS one. The third writes the scheme in capitals, which a case-sensitive comparison would
  // miss.
  const Case cases[] = {
      {{http}, false},
      {{"https://updates.example/latest.json", http}, false},
      {{"HTTP://127.0.0.1:9/latest.json"}, false},
      // The same program starts with HTTPS endpoints only.
      {{"https://updates.example/latest.json"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoints.dump());
    const json settings = {{"endpoints", c.endpoints}, {"pubkey", "cHVia2V5"}};
    ProgramHome home;
    Env env = home.env("http://localhost:3000/");
    // The settings travel as JSON text in the child's environment. The home is new for each case,
    // so nothing one run stores can affect the next.
    env["VQ_TEST_UPDATER_SETTINGS"] = settings.dump();
    ChildProcess program({VQ_UPDATE_TEST_APP_BIN}, env);
    ASSERT_TRUE(program.started());
    // A program that starts keeps running, so this case has no exit status to check and is closed
    // instead.
    if (c.starts) {
      close_program(probe, program);
      continue;
    }
    // No status comes back if the 20 seconds run out. That has to be fatal, because the status is
    // dereferenced next.
    auto status = program.wait(20s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 101);
    EXPECT_EQ(program.stderr_text(), kHttpsOnly);
    // The process has already ended, so it is enough to collect the events at hand without waiting
    // for more.
    probe.collect_events(0ms);
    EXPECT_FALSE(probe.mapped_a_window(program.pid()));
  }
  EXPECT_EQ(updates.requests().size(), 0u) << "the plain-text endpoint was asked";
}

// Lists the parent directory, so `path` itself is among the names: a lone installation gives
// {"velquin"}, and a leftover beside it would add a second name. The iterator promises no order,
// so sort before comparing with more than one name.
std::vector<std::string> names_beside(const std::filesystem::path& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    names.push_back(entry.path().filename());
  }
  return names;
}

// A marked application directory that a genuine release replaces; every
// altered download is refused with its text and the directory stays as it
// was, with nothing left beside it.
TEST(TamperedArchive, IsNeverInstalled) {
  VQ_REQUIRE_DISPLAY();
  ut::TempDir scratch;
  ut::SigningKey key(scratch / "key");
  ut::SigningKey other_key(scratch / "other-key");
  ut::UpdateServer server;

  const ut::fs::path installed = scratch / "home" / "lib" / "velquin";
  ut::make_app_directory(installed, "#!/bin/sh\necho old\n");
  // The baseline for the refusals; it must be taken before any page runs.
  const auto old_tree = ut::tree_listing(installed);
  const ut::fs::path app = scratch / "build" / "lib" / "velquin";
  ut::make_app_directory(app, "#!/bin/sh\necho new\n", 16 * 1024);
  const ut::Release release =
      ut::release_app(app, "0.3.0", "notes", key, server.dist_url(), scratch / "dist");
  const std::string genuine = ut::read_file(release.archive);
  // Keeps the edits below meaningful: cutting 100 bytes needs an archive clearly longer than that.
  ASSERT_GT(genuine.size(), 1000u);

  std::string flipped = genuine;
  // Flips one bit in the middle and keeps the length, so a size check alone would not notice.
  flipped[flipped.size() / 2] ^= 0x01;
  const std::string truncated = genuine.substr(0, genuine.size() - 100);
  const ut::fs::path other_file = scratch / "other.bin";
  ut::write_file(other_file, "other bytes");
  // Signing takes a file, so the genuine bytes are written out again. The other key's signature
  // then matches the content, and only the key is wrong.
  const ut::fs::path copy = scratch / "copy.tar.gz";
  ut::write_file(copy, genuine);

  const std::string kFailed = "The signature verification failed";
  struct Case {
    const char* target;
    std::string bytes;
    std::string signature;
    std::string error;
  };
  const Case cases[] = {
      {"flipped", flipped, release.signature, kFailed},
      {"truncated", truncated, release.signature, kFailed},
      {"other-file", genuine, key.sign(other_file), kFailed},
      {"other-key", genuine, other_key.sign(copy),
       "The signature was created with a different key than the one provided"},
  };
  json targets = json::array();
  for (const Case& c : cases) {
    server.file(std::string(c.target) + ".tar.gz", c.bytes);
    // A check's target names both the manifest and its platform entry.
    const json entry = {{"url", server.dist_url() + "/" + c.target + ".tar.gz"},
                        {"signature", c.signature}};
    // Each bad archive has its own target name, so all four can be served side by side. The
    // version is the genuine release's, which leaves the archive and signature as the only
    // differences.
    server.manifest(c.target,
                    {{"version", release.latest["version"]}, {"platforms", {{c.target, entry}}}});
    targets.push_back(c.target);
  }
  server.file(release.archive_name, genuine);
  server.manifest("linux", release.latest);

  test::UpdaterPageSetup setup;
  setup.settings = {{"endpoints", {server.endpoint()}},
                    {"pubkey", key.pubkey()},
                    {"dangerousInsecureTransportProtocol", true}};
  setup.options.platform = base::PlatformFacts{"linux", "x86_64", std::nullopt};
  setup.options.executable_path = installed / "velquin";
  // The targets run one after another against the same installed directory. A failed check is
  // stored as { check: ... }, which cannot equal the expected { err: ... }, so an update that was
  // never offered does not pass for a refused one.
  auto run = test::run_updater_page("const targets = " + targets.dump() + R"js(
    const results = {}
    for (const target of targets) {
      const m = await invoke('check', { target })
      const ch = channel()
      results[target] = m.ok ? await invoke('download_and_install', { rid: m.ok.rid, onEvent: ch.arg })
                             : { check: m }
      if (m.ok) await ch.done
    }
    report('tampered', results)
    report('done')
  )js",
                                    setup);
  ASSERT_TRUE(run.build_error.empty()) << run.build_error;
  ASSERT_FALSE(run.timed_out);
  // The text "<no report>" stands for a name the page did not report, so here it means that no
  // exception was thrown.
  ASSERT_EQ(run.at("exception"), "<no report>") << run.at("exception");
  const json& tampered = run.at("tampered");
  for (const Case& c : cases) {
    // A target missing from the report yields null and fails the comparison.
    EXPECT_EQ(tampered.value(c.target, json()), json({{"err", c.error}})) << c.target;
  }
  EXPECT_EQ(ut::tree_listing(installed), old_tree);
  EXPECT_EQ(names_beside(installed), std::vector<std::string>{"velquin"});

  // The same setup installs the genuine release.
  auto genuine_run = test::run_updater_page(R"js(
    const m = await invoke('check', {})
    const ch = channel()
    report('genuine', await invoke('download_and_install', { rid: m.ok.rid, onEvent: ch.arg }))
    report('done')
  )js",
                                            setup);
  ASSERT_FALSE(genuine_run.timed_out);
  // Only the served files differ from the refused runs, so success here shows that the refusals
  // came from the signatures and not from the setup.
  EXPECT_EQ(genuine_run.at("genuine"), json({{"ok", nullptr}}));
  EXPECT_EQ(ut::tree_listing(installed), ut::tree_listing(app));
  EXPECT_EQ(names_beside(installed), std::vector<std::string>{"velquin"});
}

}  // namespace
}  // namespace vq::test
