// The update commands driven by a page on http://localhost:3000 in the real
// engine, against a local update server serving releases that
// scripts/release made (GNU tar, the minisign CLI) with a test key.

#include "updater/service/updater_page.h"

#include <gtest/gtest.h>

#include <numeric>

#include "support/engine_support.h"
#include "updater/install_app_dir.h"
#include "updater/service/release_support.h"
#include "updater/service/update_server.h"
#include "url/url.h"

namespace vq::updater {
namespace {

using nlohmann::json;
using testing::fs::path;

// Padding for the released applications. expect_full_progress wants at least four events, so the
// archive has to reach the page in two or more chunks, which a tiny archive would not ensure.
constexpr std::size_t kPadding = 512 * 1024;

// The running program's version (the context's package) and the release's.
constexpr const char kCurrent[] = "0.2.15";
// Must stay above kCurrent: a check without allowDowngrades offers nothing for an equal or older
// version.
constexpr const char kNew[] = "0.3.0";
// The quotes and the non-ASCII sign have to survive the release script, the manifest and the
// page's JSON; the tests compare the text after parsing.
constexpr const char kNotes[] = "Faster sync; \"quoted\" ✓";

// Member order matters: key_ is created inside scratch_, so scratch_ comes first. Destruction runs
// backwards, so the server stops before the key and the directory go.
class UpdaterPageTest : public ::testing::Test {
 protected:
  void SetUp() override { VQ_REQUIRE_DISPLAY(); }

  // Built on demand because the endpoint contains the port the server got at start. That endpoint
  // is plain http, which the service refuses unless dangerousInsecureTransportProtocol is set (see
  // the settings test at the end).
  json settings() const {
    return {{"endpoints", {server_.endpoint()}},
            {"pubkey", key_.pubkey()},
            {"dangerousInsecureTransportProtocol", true}};
  }

  // Releases `app` and serves it for the target `target`.
  testing::Release publish(const path& app, const std::string& target,
                           const std::vector<std::string>& extra = {}) {
    // The release's manifest points at dist_url(), so the archive has to be registered below under
    // the same name the release gave it, or the download gets a 404.
    testing::Release release =
        testing::release_app(app, kNew, kNotes, key_, server_.dist_url(), scratch_ / "dist", extra);
    server_.file(release.archive_name, testing::read_file(release.archive));
    // Checks that name no target reach the manifest through the platform's own target, so the
    // tests publish under `linux` or `darwin` to match the platform they set.
    server_.manifest(target, release.latest);
    return release;
  }

  // A static manifest with one entry under `key`.
  static json manifest(const std::string& version, const std::string& key, const std::string& url,
                       const std::string& signature) {
    // Nested pairs become JSON objects. With the key `badsig` the result is {"version": V,
    // "platforms": {"badsig": {"url": U, "signature": S}}}; checks naming a target look up the
    // entry of that same name.
    return {{"version", version}, {"platforms", {{key, {{"url", url}, {"signature", signature}}}}}};
  }

  testing::TempDir scratch_;
  testing::SigningKey key_{scratch_ / "key"};
  testing::UpdateServer server_;
};

// What a channel of DownloadEvent messages showed.
struct Progress {
  // Event names in message order, so a missing, repeated or misplaced event shows up in one
  // comparison.
  std::vector<std::string> kinds;
  // Stays null when no Started message came, and then differs from any archive size.
  json content_length;
  std::uint64_t chunk_total = 0;
};

// Folds the messages into one summary. A message without `event` is kept as "?" instead of being
// dropped, so the comparison of kinds fails on it. Messages must already be in index order, which
// the page's channel() sees to.
Progress progress_of(const json& messages) {
  Progress p;
  for (const json& m : messages) {
    p.kinds.push_back(m.value("event", "?"));
    if (p.kinds.back() == "Started") p.content_length = m["data"]["contentLength"];
    if (p.kinds.back() == "Progress")
      p.chunk_total += m["data"]["chunkLength"].get<std::uint64_t>();
  }
  return p;
}

// Started once, then one Progress per chunk adding up to the archive's
// size, then Finished; the end marker counts them all.
void expect_full_progress(const json& report, std::size_t archive_size) {
  // `report` is const, so reading a missing key with [] is not allowed; this check has to come
  // first. A failed ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_TRUE(report.contains("messages")) << report;
  const Progress p = progress_of(report["messages"]);
  // Four is Started, two Progress and Finished. The minimum also guarantees that front() and
  // back() below touch different elements.
  ASSERT_GE(p.kinds.size(), 4u) << report["messages"];
  // Filled with Progress and then overwritten at both ends: five events give Started, Progress,
  // Progress, Progress, Finished.
  std::vector<std::string> expected(p.kinds.size(), "Progress");
  expected.front() = "Started";
  expected.back() = "Finished";
  EXPECT_EQ(p.kinds, expected);
  EXPECT_EQ(p.content_length, archive_size);
  EXPECT_EQ(p.chunk_total, archive_size);
  // The end marker takes the index after the last message, which equals the number of messages:
  // five messages, marker 5. A lost message would break the equality.
  EXPECT_EQ(report["end"], p.kinds.size());
}

// The shape the page's outcome() gives a rejected promise. Comparing the whole object also proves
// that the reason is a bare string and that no `ok` member is present.
json err(const std::string& text) {
  return {{"err", text}};
}

// One page run covers checks, a closed resource, argument errors, failed downloads and a refused
// installation; the C++ side looks at the reports afterwards. Later steps reuse the update from
// `first`, so nothing before them may close it. Only that check sends X-Probe to /latest.json,
// which the header expectation relies on.
TEST_F(UpdaterPageTest, ChecksOfferUpdatesAsWebviewResourcesAndFailWithTheirTexts) {
  // The install path is a directory of nobody's: installing there is refused.
  const path not_app = scratch_ / "opt" / "tools";
  // The content is compared at the end to show that the refused installation left the file alone.
  testing::write_file(not_app / "velquin", "#!/bin/sh\n", 0755);
  const path app = scratch_ / "build" / "lib" / "velquin";
  testing::make_app_directory(app, "#!/bin/sh\necho new\n", kPadding);
  const testing::Release release = publish(app, "linux");
  const std::string url = server_.dist_url() + "/" + release.archive_name;
  const path other = scratch_ / "other.bin";
  testing::write_file(other, "other bytes");
  // Same version as the running program, so the check resolves to null.
  server_.manifest("same", manifest(kCurrent, "same", url, release.signature));
  // The leading `v` is deliberate: the page is expected to see the version as 0.1.0.
  server_.manifest("older", manifest("v0.1.0", "older", url, release.signature));
  // The manifest is found but its only entry is `elsewhere`, so the lookup of `nowhere` fails
  // after a successful fetch.
  server_.manifest("nowhere", manifest(kNew, "elsewhere", url, release.signature));
  // A well-formed signature from the right key, but over other.bin. The download itself succeeds
  // and only the comparison with the archive's bytes can fail.
  server_.manifest("badsig", manifest(kNew, "badsig", url, key_.sign(other)));
  // No file is registered under gone.tar.gz, so the check succeeds and the download gets a 404.
  server_.manifest(
      "missing", manifest(kNew, "missing", server_.dist_url() + "/gone.tar.gz", release.signature));

  test::UpdaterPageSetup setup;
  setup.settings = settings();
  // Fixed facts make the default checks ask for `linux` and pick the linux-x86_64 entry, whatever
  // machine runs the test.
  setup.options.platform = base::PlatformFacts{"linux", "x86_64", std::nullopt};
  // The install path is derived from the executable's location, here the directory that is no
  // application.
  setup.options.executable_path = not_app / "velquin";
  // The order of calls carries the test. `second` is closed before its download is tried, while
  // `first` stays open to the end. The install with swapped ids comes before the two proper ones,
  // so their refusal also shows that the swapped call used up neither resource.
  auto run = test::run_updater_page(R"js(
    const none = await invoke('check', { target: 'same' })
    const older = await invoke('check', { target: 'older' })
    const downgrade = await invoke('check', { target: 'older', allowDowngrades: true })
    const first = await invoke('check', { headers: [['X-Probe', '1'], ['x-probe', '2']] })
    const second = await invoke('check', { timeout: 30000 })
    report('checks', { none, older, downgrade: downgrade.ok && downgrade.ok.version,
                       firstText: JSON.stringify(first.ok), secondRid: second.ok.rid,
                       distinct: new Set([downgrade.ok.rid, first.ok.rid, second.ok.rid]).size })

    const closed = await outcome(I.invoke('plugin:resources|close', { rid: second.ok.rid }))
    const ch = channel()
    const afterClose = await invoke('download', { rid: second.ok.rid, onEvent: ch.arg })
    report('closed', { closed, afterClose, end: await ch.done, messages: ch.messages() })

    report('errors', {
      badName: await invoke('check', { headers: [['bad name', 'x']] }),
      badValue: await invoke('check', { headers: [['X-Ok', 'a\u0001b']] }),
      shortPair: await invoke('check', { headers: [['X-Ok']] }),
      badProxy: await invoke('check', { proxy: 'not a url' }),
      negativeTimeout: await invoke('check', { timeout: -1 }),
      noEntry: await invoke('check', { target: 'nowhere' }),
      noManifest: await invoke('check', { target: 'unknown' }),
      noChannel: await invoke('download', { rid: first.ok.rid }),
      badChannel: await invoke('download', { rid: first.ok.rid, onEvent: 'nope' }),
      noUpdateRid: await invoke('install', { bytesRid: 1 }),
    })

    const bad = channel()
    const badCheck = await invoke('check', { target: 'badsig' })
    const badsig = await invoke('download', { rid: badCheck.ok.rid, onEvent: bad.arg })
    report('badsig', { result: badsig, end: await bad.done, messages: bad.messages() })
    const gone = channel()
    const goneCheck = await invoke('check', { target: 'missing' })
    const missing = await invoke('download_and_install', { rid: goneCheck.ok.rid, onEvent: gone.arg })
    report('missing', { result: missing, end: await gone.done, messages: gone.messages() })

    const dl = channel()
    const bytes = await invoke('download', { rid: first.ok.rid, onEvent: dl.arg,
                                             headers: [['X-Probe', '1'], ['X-Probe', '2']] })
    const swapped = await invoke('install', { updateRid: bytes.ok, bytesRid: first.ok.rid })
    const refused = await invoke('install', { updateRid: first.ok.rid, bytesRid: bytes.ok })
    const refusedAgain = await invoke('install', { updateRid: first.ok.rid, bytesRid: bytes.ok })
    report('install', { bytesRid: bytes.ok, updateRid: first.ok.rid, swapped, refused, refusedAgain,
                        end: await dl.done, messages: dl.messages() })
    report('done')
  )js",
                                    setup);
  // These three checks come before any report is read: a build error, a timeout or a script
  // exception would leave later reports missing, and the failures would hide the cause.
  ASSERT_TRUE(run.build_error.empty()) << run.build_error;
  ASSERT_FALSE(run.timed_out);
  // `<no report>` is what the run gives for a name the page never reported, so equality here means
  // that no exception arrived.
  ASSERT_EQ(run.at("exception"), "<no report>") << run.at("exception");

  const json& checks = run.at("checks");
  // Having no update is a successful result with null, not a rejection.
  EXPECT_EQ(checks["none"], json({{"ok", nullptr}}));
  EXPECT_EQ(checks["older"], json({{"ok", nullptr}}));
  EXPECT_EQ(checks["downgrade"], "0.1.0");
  // Two checks that find the same release still get separate resources; closing `second` therefore
  // cannot disturb `first`.
  EXPECT_EQ(checks["distinct"], 3);
  // The members in their order, as the page's JSON.parse kept them.
  const std::string first_text = checks["firstText"].get<std::string>();
  // Parsing sorts the members by key, so it serves only to compare values. The member order is
  // checked on the raw text.
  const json first = json::parse(first_text);
  // rfind with position 0 can match only at the start, so this is a starts-with test: `rid` has to
  // be the first member.
  EXPECT_EQ(first_text.rfind(R"({"rid":)", 0), 0u) << first_text;
  EXPECT_NE(
      first_text.find(std::string(R"(,"currentVersion":"0.2.15","version":"0.3.0","date":")") +
                      release.latest["pub_date"].get<std::string>() + R"(","body":)"),
      std::string::npos)
      << first_text;
  EXPECT_EQ(first["body"], kNotes);
  EXPECT_EQ(first["rawJson"], release.latest);
  // scripts/release writes `pub_date` before `platforms`, `url` after
  // `signature`: the page sees every level sorted.
  EXPECT_NE(first_text.find(R"("rawJson":{"notes":)"), std::string::npos) << first_text;
  EXPECT_NE(first_text.find(R"({"linux-x86_64":{"signature":")"), std::string::npos) << first_text;
  // Headers of the check: a later pair replaces an earlier one.
  EXPECT_EQ(server_.header_values("/latest.json", "X-Probe"), std::vector<std::string>{"2"});

  const json& closed = run.at("closed");
  // Ids differ from run to run, so the expected message is built from the id the page reported.
  const std::string closed_rid = std::to_string(checks["secondRid"].get<std::uint32_t>());
  EXPECT_EQ(closed["closed"], json({{"ok", nullptr}}));
  EXPECT_EQ(closed["afterClose"], err("The resource id " + closed_rid + " is invalid."));
  // A download that is rejected before any event still ends its channel. With no messages the
  // marker has index 0; without a marker, `done` would give 'no end marker' after 20 seconds.
  EXPECT_EQ(closed["messages"], json::array());
  EXPECT_EQ(closed["end"], 0);

  const json& errors = run.at("errors");
  // Exact texts for each rejected call. The bad value holds the control character U+0001, and the
  // short pair is an array of one element where two are required. The proxy text is taken from the
  // URL parser itself, so a new wording there needs no change here.
  const std::map<std::string, std::string> expected = {
      {"badName", "invalid HTTP header name"},
      {"badValue", "failed to parse header value"},
      {"shortPair",
       "invalid args `headers` for command `check`: invalid length 1, expected a tuple of size 2"},
      {"badProxy", url::Url::parse("not a url").message()},
      {"negativeTimeout",
       "invalid args `timeout` for command `check`: invalid value: integer `-1`, expected u64"},
      {"noEntry", "the platform `nowhere` was not found in the response `platforms` object"},
      {"noManifest", "Could not fetch a valid release JSON from the remote"},
      {"noChannel",
       "invalid args `onEvent` for command `download`: command download missing required key "
       "onEvent"},
      {"noUpdateRid",
       "invalid args `updateRid` for command `install`: command install missing required key "
       "updateRid"},
  };
  for (const auto& [name, text] : expected) EXPECT_EQ(errors[name], err(text)) << name;
  // Only the start of this message is fixed, so it is kept out of the table and tested as a
  // prefix.
  EXPECT_EQ(errors["badChannel"]["err"].get<std::string>().rfind(
                "invalid args `onEvent` for command `download`: invalid channel value", 0),
            0u)
      << errors["badChannel"];

  // A signature that does not match: every event, Finished last, then the
  // rejection.
  const json& badsig = run.at("badsig");
  // The manifest's signature belongs to other.bin, so the rejection can come only once the
  // archive's bytes are there to be verified.
  EXPECT_EQ(badsig["result"], err("The signature verification failed"));
  expect_full_progress(badsig, std::filesystem::file_size(release.archive));

  const json& missing = run.at("missing");
  // The backticks belong to the message. The failed status is found before anything is announced,
  // so the channel carries no Started either.
  EXPECT_EQ(missing["result"], err("`Download request failed with status: 404 Not Found`"));
  EXPECT_EQ(missing["messages"], json::array());
  EXPECT_EQ(missing["end"], 0);

  const json& install = run.at("install");
  expect_full_progress(install, std::filesystem::file_size(release.archive));
  const std::string bytes_rid = std::to_string(install["bytesRid"].get<std::uint32_t>());
  // The swapped call passes the bytes id as updateRid. That id exists but is not an update, and it
  // is reported like an unknown one.
  EXPECT_EQ(install["swapped"], err("The resource id " + bytes_rid + " is invalid."));
  // Taken from the installer's own function, so the test checks that the page gets this text
  // unchanged, not how it is worded.
  const json refusal = err(not_app_directory_text(not_app, AppLayout::kDirectory));
  EXPECT_EQ(install["refused"], refusal);
  // A failed installation keeps both ids.
  EXPECT_EQ(install["refusedAgain"], refusal);
  // The refusal has to come before the first change on disk.
  EXPECT_EQ(testing::read_file(not_app / "velquin"), "#!/bin/sh\n");
  // The download's own headers replace those of the check, repeated names
  // keeping every value.
  EXPECT_EQ(server_.header_values("/dist/" + release.archive_name, "X-Probe"),
            (std::vector<std::string>{"1", "2"}));
}

// The flows of a page: download then install, and download_and_install,
// each replacing a marked application directory with the released one.
TEST_F(UpdaterPageTest, InstallsReplaceAMarkedApplicationDirectoryWithTheRelease) {
  const path installed = scratch_ / "home" / "lib" / "velquin";
  testing::make_app_directory(installed, "#!/bin/sh\necho old\n");
  // Present only in the old version. The comparison of listings at the end fails if the
  // installation merges the trees instead of replacing the directory.
  testing::write_file(installed / "only-in-old.txt", "old");
  const path app = scratch_ / "build" / "lib" / "velquin";
  testing::make_app_directory(app, "#!/bin/sh\necho new\n", kPadding);
  // Present only in the release, so a file that was not carried over shows up in the listing as
  // well.
  testing::write_file(app / "share" / "new.txt", "new", 0600);
  const testing::Release release = publish(app, "linux");

  test::UpdaterPageSetup setup;
  setup.settings = settings();
  setup.options.platform = base::PlatformFacts{"linux", "x86_64", std::nullopt};
  // The directory of this executable is the one to be replaced.
  setup.options.executable_path = installed / "velquin";
  // The second install repeats both ids to show which of them survives a success: the bytes are
  // gone, but the update still serves download_and_install. That last call replaces a directory
  // that already holds the release.
  auto run = test::run_updater_page(R"js(
    const m = await invoke('check', {})
    const dl = channel()
    const bytes = await invoke('download', { rid: m.ok.rid, onEvent: dl.arg })
    const installed = await invoke('install', { updateRid: m.ok.rid, bytesRid: bytes.ok })
    await report('installed', { metadata: JSON.stringify(m.ok), bytesRid: bytes.ok, result: installed,
                                end: await dl.done, messages: dl.messages() })
    const again = await invoke('install', { updateRid: m.ok.rid, bytesRid: bytes.ok })
    const ch = channel()
    const both = await invoke('download_and_install', { rid: m.ok.rid, onEvent: ch.arg })
    report('again', { again, both, end: await ch.done, messages: ch.messages() })
    report('done')
  )js",
                                    setup);
  ASSERT_TRUE(run.build_error.empty()) << run.build_error;
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.at("exception"), "<no report>") << run.at("exception");

  const json& first = run.at("installed");
  EXPECT_EQ(first["result"], json({{"ok", nullptr}}));
  expect_full_progress(first, std::filesystem::file_size(release.archive));
  // The page sends the metadata as a string; parsed here, it is compared by value, without regard
  // to member order.
  const json metadata = json::parse(first["metadata"].get<std::string>());
  EXPECT_EQ(metadata["currentVersion"], kCurrent);
  EXPECT_EQ(metadata["version"], kNew);
  EXPECT_EQ(metadata["date"], release.latest["pub_date"]);
  EXPECT_EQ(metadata["rawJson"], release.latest);

  const json& again = run.at("again");
  // The successful installation closed the bytes.
  EXPECT_EQ(again["again"],
            err("The resource id " + std::to_string(first["bytesRid"].get<std::uint32_t>()) +
                " is invalid."));
  // The update id outlives the first installation, and installing the same version once more is no
  // error.
  EXPECT_EQ(again["both"], json({{"ok", nullptr}}));
  expect_full_progress(again, std::filesystem::file_size(release.archive));

  // Equal listings cover both directions: only-in-old.txt is gone and share/new.txt has arrived.
  EXPECT_EQ(testing::tree_listing(installed), testing::tree_listing(app));
  // Nothing left behind beside the installation.
  std::vector<std::string> beside;
  // Directory iteration has no fixed order, which does not matter here since exactly one name is
  // expected. A backup or staging directory left next to the installation would add a second.
  for (const auto& entry : std::filesystem::directory_iterator(installed.parent_path())) {
    beside.push_back(entry.path().filename());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"velquin"});
}

// The macOS layout: the install path is the bundle around Contents/MacOS,
// the manifest's entry is darwin-x86_64-app.
TEST_F(UpdaterPageTest, DownloadAndInstallReplacesTheBundleAroundTheExecutable) {
  // The old bundle, with its own executable, stands in place so that the final comparison can show
  // that it was replaced.
  const path installed = scratch_ / "Applications" / "Velquin.app";
  testing::make_bundle(installed, "Velquin", "#!/bin/sh\necho old\n");
  const path app = scratch_ / "build" / "Velquin.app";
  testing::make_bundle(app, "Velquin", "#!/bin/sh\necho new\n", kPadding);
  testing::write_file(app / "Contents" / "Resources" / "en.lproj" / "Localizable.strings", "x");
  // The target is `darwin` because the page's check names none and the options below set a macOS
  // platform.
  const testing::Release release = publish(app, "darwin", {"--name", "Velquin"});
  // Checks the release before the page runs: an entry under another key would otherwise surface
  // only as a failed check inside the page.
  ASSERT_TRUE(release.latest["platforms"].contains("darwin-x86_64-app")) << release.latest;

  test::UpdaterPageSetup setup;
  setup.settings = settings();
  // The platform is passed in, so the bundle layout is exercised without depending on the
  // machine's own system.
  setup.options.platform = base::macos_x86_64_platform();
  // The bundle is three levels above the executable: Velquin, then MacOS, then Contents, then
  // Velquin.app.
  setup.options.executable_path = installed / "Contents" / "MacOS" / "Velquin";
  auto run = test::run_updater_page(R"js(
    const m = await invoke('check', {})
    const ch = channel()
    const result = await invoke('download_and_install', { rid: m.ok.rid, onEvent: ch.arg })
    report('flow', { version: m.ok && m.ok.version, result, end: await ch.done, messages: ch.messages() })
    report('done')
  )js",
                                    setup);
  ASSERT_TRUE(run.build_error.empty()) << run.build_error;
  ASSERT_FALSE(run.timed_out);
  const json& flow = run.at("flow");
  EXPECT_EQ(flow["version"], kNew);
  EXPECT_EQ(flow["result"], json({{"ok", nullptr}})) << flow["result"];
  expect_full_progress(flow, std::filesystem::file_size(release.archive));
  EXPECT_EQ(testing::tree_listing(installed), testing::tree_listing(app));
}

// Settings that cannot be read stop the application's build.
TEST(UpdaterSettings, AFailedReadingStopsTheBuildWithTheServiceConfigurationMessage) {
  VQ_REQUIRE_DISPLAY();
  const json pubkey = "cHVia2V5";
  // Each case breaks one rule. The first has a secure endpoint but no key, the second has a key
  // but an http endpoint without the flag that allows it, and the third has an install mode
  // outside the three accepted ones.
  const struct {
    json settings;
    const char* error;
  } cases[] = {
      {json{{"endpoints", {"https://example.org/latest.json"}}}, "missing field `pubkey`"},
      {json{{"endpoints", {"http://example.org/latest.json"}}, {"pubkey", pubkey}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {json{{"pubkey", pubkey}, {"windows", {{"installMode", "loud"}}}},
       "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
  };
  for (const auto& c : cases) {
    // Names the settings in a failure message, since the cases share one assertion.
    SCOPED_TRACE(c.settings.dump());
    test::UpdaterPageSetup setup;
    setup.settings = c.settings;
    // The script matters only if the build wrongly succeeds. The run then ends at once with an
    // empty build_error, and the comparison fails instead of waiting for the limit.
    auto run = test::run_updater_page("report('done')", setup);
    EXPECT_EQ(
        run.build_error,
        std::string("Error deserializing 'plugins.updater' within your Quarn configuration: ") +
            c.error);
  }
}

}  // namespace
}  // namespace vq::updater
