/*
 * Runs other programs to their end for the package tests and prepares what the tests compare. A
 * command goes through run, which finds the program, waits under a time limit and hands back
 * status and output together; install_build uses it to lay out a stripped tree. Listings of two
 * trees meet in differences, after without_program_content where program bytes would differ. The
 * page from update_page stands apart: its script drives the update from inside the running
 * program.
 */
#include "package/package_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "e2e/child_process.h"
#include "updater/service/updater_page.h"

namespace vq::test::package {

fs::path archive_path() {
  return fs::path(VQ_PACKAGE_DIST) /
         (std::string("velquin-") + VQ_PROJECT_VERSION + "-linux-x86_64.tar.gz");
}

fs::path deb_path() {
  return fs::path(VQ_PACKAGE_DIST) / (std::string("velquin_") + VQ_PROJECT_VERSION + "_amd64.deb");
}

namespace {

// A program name without a folder, looked up in the usual folders.
std::string program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    const fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return name;
}

}  // namespace

Outcome run(const std::vector<std::string>& argv, const Env& env, std::chrono::seconds limit) {
  std::vector<std::string> args = argv;
  // Just the first argument is resolved; if no usual folder has an executable of that name, it
  // stays as given.
  args.front() = program_path(args.front());
  ChildProcess child(args, env);
  Outcome outcome;
  if (!child.started()) {
    outcome.err = "cannot start " + argv.front();
    return outcome;
  }
  outcome.status = child.wait(limit);
  outcome.out = child.stdout_text();
  outcome.err = child.stderr_text();
  return outcome;
}

std::string differences(const Listing& before, const Listing& after) {
  std::string text;
  for (const auto& [path, entry] : after) {
    const auto it = before.find(path);
    if (it == before.end()) {
      text += "added " + path + "\n";
    } else if (it->second != entry) {
      text += "changed " + path + "\n";
    }
  }
  for (const auto& [path, entry] : before) {
    // Lost paths come after the added and changed ones, since they need this second pass over the
    // other listing.
    if (!after.count(path)) text += "lost " + path + "\n";
  }
  return text;
}

Listing without_program_content(Listing listing) {
  for (auto& [path, entry] : listing) {
    if (entry.find("\x7f"
                   "ELF") != std::string::npos)
      entry = entry.substr(0, 9) + "<program>";
  }
  return listing;
}

fs::path install_build(const fs::path& prefix) {
  const Outcome installed =
      run({VQ_CMAKE_COMMAND, "--install", VQ_BINARY_DIR, "--prefix", prefix.string(), "--strip"});
  // EXPECT, because ASSERT cannot be used in a function that returns a value; the path is returned
  // even when the install failed.
  EXPECT_EQ(installed.status, 0) << installed.out << installed.err;
  return prefix / "lib" / "velquin";
}

std::string update_page() {
  // kOld gets its own script element ahead of the main one, which compares the running version
  // with it to choose between installing and reporting.
  return std::string("<!doctype html><meta charset=utf-8><script>") + kUpdaterPagePrelude +
         "</script><script>const kOld = '" + kOldVersion + "'</script><script>" + R"js(
    (async () => {
      const version = await I.invoke('plugin:app|version')
      if (version !== kOld) return report('new-version', version)
      const m = await invoke('check', {})
      const ch = channel()
      const result = await invoke('download_and_install', { rid: m.ok && m.ok.rid, onEvent: ch.arg })
      await report('installed', { check: m, result, end: await ch.done })
      if (result.ok === null) await I.invoke('plugin:process|restart')
    })().catch((e) => report('exception', String(e)))
  )js" + "</script>";
}

}  // namespace vq::test::package
