// Server and network faults injected into the whole road of an update: the
// check, the download with its verification, and the installation into a
// real application bundle. Whatever goes wrong, the caller gets its error
// text, the installed application stays byte for byte as it was, and
// nothing is left in the temporary directory or beside the bundle, the two
// places where an installation makes its working directory.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "updater/install.h"
#include "updater/network_fixture.h"

namespace vq::updater {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::UpdaterNetworkTest;

// How far an update got.
enum class Stage { kCheck, kNoUpdate, kDownload, kInstall, kInstalled };

// Turns a stage into words for readable test failures. The switch has no default, so compilers can
// warn about an enumerator without a case; the last return covers values outside the enumeration.
const char* stage_name(Stage stage) {
  switch (stage) {
    case Stage::kCheck:
      return "check failed";
    case Stage::kNoUpdate:
      return "no update";
    case Stage::kDownload:
      return "download failed";
    case Stage::kInstall:
      return "installation failed";
    case Stage::kInstalled:
      return "installed";
  }
  return "?";
}

struct Outcome {
  Stage stage = Stage::kCheck;
  // Empty for kNoUpdate and kInstalled, otherwise the message of the step that failed.
  std::string error;
};

// Every entry below `root`, not following links: relative path -> kind,
// permission bits and content or link target.
std::map<std::string, std::string> tree_snapshot(const fs::path& root) {
  // The map sorts by path, so two snapshots compare equal regardless of the order in which the
  // directories were read.
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st;
    // lstat describes a link itself and not its target. An entry that cannot be examined is left
    // out of the result.
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    char mode[8];
    // The mask keeps the permission bits with setuid, setgid and sticky and drops the file type.
    // An ordinary executable gives 0755, which fits the buffer with its terminator.
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
    // Keys are relative to the root, which lets the installed bundle be compared with the release
    // bundle in another directory.
    std::string& description = tree[entry.path().lexically_relative(root).string()];
    if (S_ISDIR(st.st_mode)) {
      description = std::string("dir ") + mode;
    } else if (S_ISLNK(st.st_mode)) {
      description = "link -> " + fs::read_symlink(entry.path()).string();
    } else {
      // The whole content goes into the description, so one changed byte makes two snapshots
      // differ.
      description = std::string("file ") + mode + " " + testing::read_file(entry.path());
    }
  }
  return tree;
}

// Lists direct children, hidden ones included. Directory order is unspecified, so the names are
// sorted before they are compared.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void write_executable(const fs::path& path, const std::string& content) {
  testing::write_file(path, content);
  // Replaces the mode with 0755 whatever the umask was, so the snapshots of two bundles agree on
  // it.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// A bundle of the shape the installer replaces, Velquin.app inside `parent`.
void make_bundle(const fs::path& parent, const std::string& version, int resource_lines) {
  // The parents need not exist yet, as create_directories makes the whole chain.
  const fs::path contents = parent / "Velquin.app" / "Contents";
  fs::create_directories(contents / "MacOS");
  fs::create_directories(contents / "Resources");
  testing::write_file(contents / "Info.plist", "<plist><string>" + version + "</string></plist>");
  write_executable(contents / "MacOS" / "velquin", "#!/bin/sh\necho " + version + "\n");
  std::string resource;
  for (int i = 0; i < resource_lines; ++i) {
    // The version is in all three files of the bundle, so an old and a new bundle differ in each
    // of them and a half-finished replacement would show in the snapshot.
    resource += version + " resource line " + std::to_string(i) + "\n";
  }
  testing::write_file(contents / "Resources" / "data.txt", resource);
}

// `tar czf` of Velquin.app inside `parent`.
std::string tar_gz(const fs::path& parent) {
  // The archive is written beside the bundle, not into it, so tar does not pack its own output.
  // With -C the member names start at the bundle's directory.
  const fs::path out = parent / "archive.tar.gz";
  // EXPECT is used because a fatal ASSERT needs a function that returns void.
  EXPECT_EQ(
      testing::run_program({"tar", "-C", parent.string(), "-czf", out.string(), "Velquin.app"}), 0);
  return testing::read_file(out);
}

// Prepares one sound, signed release of version 1.4.0. Tests derive faulty variants from it,
// publish them through release() and drive them through run_update(), which reports how far the
// update got.
class FaultInjectionTest : public UpdaterNetworkTest {
 protected:
  void SetUp() override {
    UpdaterNetworkTest::SetUp();
    // Enough content to span many network chunks and gzip blocks.
    make_bundle(release_dir_.path(), "1.4.0", 20000);
    archive_ = tar_gz(release_dir_.path());
    signature_ = key_->sign_bytes(archive_);
    serve_bytes("/app.tar.gz", archive_);
  }

  // Serves a manifest offering 1.4.0 from `archive_url` and returns its URL.
  std::string release(const std::string& name, const std::string& archive_url,
                      const std::string& signature) {
    // The name becomes the route, so each release in a test needs its own. URL and signature go
    // into the manifest unchecked, which lets a row publish a broken pair.
    serve_json("/" + name + ".json", manifest("1.4.0", archive_url, signature));
    return https_->url("/" + name + ".json");
  }

  // Check, then download and install as the page's download_and_install
  // does, into the bundle at `app` (running version 1.3.9).
  Outcome run_update(const std::string& endpoint, const fs::path& app,
                     const std::function<void(UpdaterBuilder&, Config&)>& tweak) const {
    // Stops at the first step that fails and returns its stage and message. The tweak runs after
    // the executable path is set and can override it; an empty function tests false and changes
    // nothing.
    Updater updater = make_updater({endpoint}, "1.3.9", [&](UpdaterBuilder& b, Config& config) {
      // The installation below is given update.extract_path and not `app`, so this setting is what
      // aims it at the bundle of the test.
      b.set_executable_path(app / "Contents" / "MacOS" / "velquin");
      if (tweak) tweak(b, config);
    });
    auto checked = updater.check();
    if (!checked) return {Stage::kCheck, checked.message()};
    // The check has three results: an error, success without an update, and success with one.
    if (!checked->has_value()) return {Stage::kNoUpdate, ""};
    // The first star opens the result and the second the optional. The reference points into
    // `checked`, which has to live as long as it is used.
    const Update& update = **checked;

    auto bytes = update.download({}, {});
    if (!bytes) return {Stage::kDownload, bytes.message()};
    // The installer hands certain work to a caller-supplied runner. This one runs the task at once
    // on the calling thread and passes its status back.
    const InstallEnvironment environment = default_install_environment(
        update.platform, [](const std::function<base::Status()>& task) { return task(); });
    // Only bytes that passed verification get here, so a fault meant for the installer needs an
    // archive that is signed in its faulty state.
    auto installed = install_update(*bytes, update.extract_path, environment);
    if (!installed) return {Stage::kInstall, installed.message()};
    return {Stage::kInstalled, ""};
  }

  // Keeps the unpacked 1.4.0 bundle after packing; it is the reference for what an installed
  // application must look like.
  TempDir release_dir_;
  std::string archive_;
  std::string signature_;
};

TEST_F(FaultInjectionTest, EveryFaultLeavesTheApplicationAndTheTemporaryDirectoryAlone) {
  // Ends after a header line without the blank line that closes the head, so that further headers
  // can be appended before the body.
  const std::string raw_head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
  const std::string half = archive_.substr(0, archive_.size() / 2);
  // States the full size although the raw answers below send just half of the archive.
  const std::string announced = "Content-Length: " + std::to_string(archive_.size()) + "\r\n";

  // The manifest's answers that are no manifest.
  serve_raw("/stall", "stall");
  serve_raw("/204", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  serve_raw("/304", "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n");
  serve_raw("/404", response(404, "Not Found", "no such release"));
  serve_raw("/500", response(500, "Internal Server Error", "database down"));
  serve_raw("/html", response(200, "OK", "<html><body>Down for maintenance</body></html>",
                              "Content-Type: text/html\r\n"));
  serve_raw("/invalid.json", response(200, "OK", R"({"version": "1.4.0", "platforms": {)",
                                      "Content-Type: application/json\r\n"));
  serve_raw("/shape.json",
            response(200, "OK", R"(["1.4.0"])", "Content-Type: application/json\r\n"));
  // The entry itself is valid and signed, so the platform names under which it is listed are the
  // one thing wrong.
  nlohmann::json elsewhere = {{"url", https_->url("/app.tar.gz")}, {"signature", signature_}};
  serve_json(
      "/other-platforms.json",
      nlohmann::json{{"version", "1.4.0"},
                     {"platforms", {{"darwin-aarch64", elsewhere}, {"windows-x86_64", elsewhere}}}}
          .dump());
  serve_raw("/loop", "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");

  // The archive's answers.
  serve_raw("/reset.tar.gz", "reset-after:" + raw_head + announced + "\r\n" + half);
  serve_raw("/cut.tar.gz", raw_head + announced + "Connection: close\r\n\r\n" + half);
  std::string flipped = archive_;
  // One bit changes and the length does not, so the transfer succeeds and the signature check is
  // what has to notice.
  flipped[flipped.size() / 2] ^= 0x01;
  serve_bytes("/flipped.tar.gz", flipped);
  // Correctly signed, yet no bundle to install: the faults the installer meets.
  const std::string cut_gzip = archive_.substr(0, archive_.size() * 3 / 4);
  serve_bytes("/cut-gzip.tar.gz", cut_gzip);
  // The directory has the right name but just a text file inside, so unpacking works and the
  // content is what gets refused.
  TempDir no_bundle_dir;
  fs::create_directories(no_bundle_dir / "Velquin.app");
  testing::write_file(no_bundle_dir / "Velquin.app" / "readme.txt", "hello");
  const std::string no_bundle = tar_gz(no_bundle_dir.path());
  serve_bytes("/no-bundle.tar.gz", no_bundle);

  // Servers whose certificates must not be trusted.
  const auto serve_manifest = [&](testing::WebServer& server) {
    server.routes().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(manifest("1.4.0", https_->url("/app.tar.gz"), signature_),
                      "application/json");
    });
    server.start();
  };
  testing::WebServer other_host(certs_->other_host_cert(), certs_->server_key());
  serve_manifest(other_host);
  testing::WebServer expired(certs_->expired_cert(), certs_->server_key());
  serve_manifest(expired);

  // Signs nothing here; its public half is configured in one row, so that a sound signature meets
  // the wrong key.
  testing::MinisignKey other_key(dir_->path() / "other-key");
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(testing::free_port()) + "/latest.json";
  const std::string closed_proxy = "http://127.0.0.1:" + std::to_string(testing::free_port());
  const std::string raw_minisign_text = base::base64_decode(signature_).value();
  const std::string sound = release("sound", https_->url("/app.tar.gz"), signature_);
  const std::string reset_url = raw_->url("/reset.tar.gz");
  const std::string cut_url = raw_->url("/cut.tar.gz");
  // No answer is registered for this path, and the raw server is expected to reply with 404.
  const std::string missing_url = raw_->url("/missing.tar.gz");
  // Bytes FE and FF never occur in UTF-8, so this signature passes the base64 step and fails when
  // the result is read as text.
  const std::string not_utf8 = base::base64_encode(std::string("\xff\xfe\xfd"));

  struct Case {
    const char* fault;
    std::string endpoint;
    // Changes the builder or the config just for its row; {} leaves the defaults.
    std::function<void(UpdaterBuilder&, Config&)> tweak;
    Stage stage;
    std::string error;
  };
  // The release() calls run while the table is built, so their manifests are published before the
  // first row is tried. A 204 means that there is no update, whereas a 304 is an error. Text that
  // is not JSON and JSON of the wrong shape fail in different steps and so read differently. The
  // offsets count from zero: the garbage signature has 12 good characters before its first "!",
  // which is symbol 33, and raw minisign text starts with the nine letters of "untrusted" before a
  // space, symbol 32.
  const Case cases[] = {
      // The harness itself: a sound release does get installed.
      {"no fault", sound, {}, Stage::kInstalled, ""},

      // Faults that end the check.
      {"connection refused",
       refused,
       {},
       Stage::kCheck,
       "error sending request for url (" + refused + ")"},
      {"stall past the timeout", raw_->url("/stall"),
       [](UpdaterBuilder& b, Config&) { b.set_timeout_millis(300); }, Stage::kCheck,
       "error sending request for url (" + raw_->url("/stall") + ")"},
      {"204 No Content", raw_->url("/204"), {}, Stage::kNoUpdate, ""},
      {"304 Not Modified",
       raw_->url("/304"),
       {},
       Stage::kCheck,
       "Could not fetch a valid release JSON from the remote"},
      {"404 Not Found",
       raw_->url("/404"),
       {},
       Stage::kCheck,
       "Could not fetch a valid release JSON from the remote"},
      {"500 Internal Server Error",
       raw_->url("/500"),
       {},
       Stage::kCheck,
       "Could not fetch a valid release JSON from the remote"},
      {"HTML instead of JSON",
       raw_->url("/html"),
       {},
       Stage::kCheck,
       "error decoding response body for url (" + raw_->url("/html") + ")"},
      {"invalid JSON",
       raw_->url("/invalid.json"),
       {},
       Stage::kCheck,
       "error decoding response body for url (" + raw_->url("/invalid.json") + ")"},
      {"JSON of the wrong shape",
       raw_->url("/shape.json"),
       {},
       Stage::kCheck,
       "invalid type: sequence, expected struct InnerRemoteRelease"},
      {"no entry for this platform",
       https_->url("/other-platforms.json"),
       {},
       Stage::kCheck,
       R"(None of the fallback platforms `["darwin-x86_64-app", "darwin-x86_64"]` were found in the response `platforms` object)"},
      {"redirect loop",
       raw_->url("/loop"),
       {},
       Stage::kCheck,
       "error following redirect for url (" + raw_->url("/loop") + ")"},
      {"proxy down", sound,
       [&](UpdaterBuilder& b, Config&) { b.set_proxy(url::Url::parse(closed_proxy).value()); },
       Stage::kCheck, "error sending request for url (" + sound + ")"},
      {"certificate for another host",
       other_host.url("/latest.json"),
       {},
       Stage::kCheck,
       "error sending request for url (" + other_host.url("/latest.json") + ")"},
      {"expired certificate",
       expired.url("/latest.json"),
       {},
       Stage::kCheck,
       "error sending request for url (" + expired.url("/latest.json") + ")"},
      // ...and it is those certificates that are refused.
      {"certificate for another host, host names not checked", other_host.url("/latest.json"),
       [](UpdaterBuilder&, Config& c) { c.dangerous_accept_invalid_hostnames = true; },
       Stage::kInstalled, ""},
      {"expired certificate, certificates not checked", expired.url("/latest.json"),
       [](UpdaterBuilder&, Config& c) { c.dangerous_accept_invalid_certs = true; },
       Stage::kInstalled, ""},

      // Faults of the archive's transfer.
      {"connection reset mid-body",
       release("reset", reset_url, signature_),
       {},
       Stage::kDownload,
       "request or response body error for url (" + reset_url + ")"},
      {"body shorter than its Content-Length",
       release("cut", cut_url, signature_),
       {},
       Stage::kDownload,
       "request or response body error for url (" + cut_url + ")"},
      {"archive 404",
       release("missing", missing_url, signature_),
       {},
       Stage::kDownload,
       "`Download request failed with status: 404 Not Found`"},

      // Faults that verification catches.
      {"wrong public key", sound,
       [&](UpdaterBuilder&, Config& c) { c.pubkey = other_key.pubkey_base64(); }, Stage::kDownload,
       "The signature was created with a different key than the one provided"},
      {"one flipped byte in the archive",
       release("flipped", https_->url("/flipped.tar.gz"), signature_),
       {},
       Stage::kDownload,
       "The signature verification failed"},
      {"signature of another file",
       release("other-file", https_->url("/app.tar.gz"), key_->sign_bytes("another file")),
       {},
       Stage::kDownload,
       "The signature verification failed"},
      {"base64 garbage as signature",
       release("garbage", https_->url("/app.tar.gz"), "c2lnbmF0dXJl!!"),
       {},
       Stage::kDownload,
       "Invalid symbol 33, offset 12."},
      {"base64 of text that is not UTF-8",
       release("not-utf8", https_->url("/app.tar.gz"), not_utf8),
       {},
       Stage::kDownload,
       "The signature " + not_utf8 +
           " could not be decoded, please check if it is a valid base64 string. The signature "
           "must be the contents of the `.sig` file generated by the Quarn bundler, as a string."},
      {"raw minisign text as signature",
       release("raw-text", https_->url("/app.tar.gz"), raw_minisign_text),
       {},
       Stage::kDownload,
       "Invalid symbol 32, offset 9."},

      // Signed, but nothing the installer can put in place.
      {"signed archive cut short",
       release("cut-gzip", https_->url("/cut-gzip.tar.gz"), key_->sign_bytes(cut_gzip)),
       {},
       Stage::kInstall,
       "truncated gzip input"},
      {"signed archive without a bundle",
       release("no-bundle", https_->url("/no-bundle.tar.gz"), key_->sign_bytes(no_bundle)),
       {},
       Stage::kInstall,
       archive_not_app_text(AppLayout::kBundle)},
  };

  for (const Case& c : cases) {
    // Adds the fault's name to failures reported until the end of this round, including those from
    // the helpers.
    SCOPED_TRACE(c.fault);
    // An installed 1.3.9 and a temporary directory of its own, side by side
    // on one file system so the working directory goes to the latter.
    TempDir root;
    const fs::path applications = root / "Applications";
    const fs::path app = applications / "Velquin.app";
    const fs::path temp = root / "tmp";
    fs::create_directories(temp);
    make_bundle(applications, "1.3.9", 3);
    // Taken after the old bundle is complete and before the update starts, so a later difference
    // comes from the update.
    const auto before = tree_snapshot(app);

    // Declared outside the block because the checks need it after the environment has been
    // restored.
    Outcome outcome;
    {
      // The block limits the changed TMPDIR to the update, so the variable no longer names a
      // directory under root when root is removed at the end of the round.
      testing::ScopedEnv tmpdir({{"TMPDIR", temp.string()}});
      outcome = run_update(c.endpoint, app, c.tweak);
    }

    // One side is made a std::string so that the texts are compared; two char pointers would be
    // compared by address.
    EXPECT_EQ(stage_name(outcome.stage), std::string(stage_name(c.stage))) << outcome.error;
    EXPECT_EQ(outcome.error, c.error);
    if (c.stage == Stage::kInstalled) {
      // The reference is the directory the archive was packed from, so kinds, permission bits and
      // contents have to survive packing, download and installation.
      EXPECT_EQ(tree_snapshot(app), tree_snapshot(release_dir_ / "Velquin.app"));
    } else {
      EXPECT_EQ(tree_snapshot(app), before);
    }
    // Holds for the successful rows as well: a finished installation must remove its working
    // directory, not just a failed one.
    EXPECT_EQ(names_in(temp), std::vector<std::string>{});
    // A backup or a half-made copy left beside the bundle would appear here as a second name.
    EXPECT_EQ(names_in(applications), std::vector<std::string>{"Velquin.app"});
  }
}

}  // namespace
}  // namespace vq::updater
