/*
 * Runs external programs without a shell and builds what the update tests work on: key pairs,
 * application trees and signed releases. Key making, signing and releasing go through run_command
 * and check its status with EXPECT, so a failing tool marks the running test as failed while the
 * code goes on. Public key and signatures are read back from the files the tools wrote and are
 * handed out as base64. Directory states are turned into maps, so that two of them can be compared
 * with one equality check.
 */
#include "updater/service/release_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "base/base64.h"
#include "updater/install_app_dir.h"

extern char** environ;

namespace vq::updater::testing {

// The output is read to its end before waitpid: a child that fills the pipe stops until someone
// reads, so waiting first could hang. The argument list must hold at least the program's name. The
// status stays -1 when the pipe or the child cannot be made.
CommandOutput run_command(const std::vector<std::string>& argv) {
  CommandOutput output;
  int pipe_fds[2];
  // Close-on-exec keeps the original pipe ends out of the program; the copies that dup2 makes on 1
  // and 2 lose the flag and stay open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return output;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  // posix_spawnp takes pointers to non-const characters, hence the copy. The pointers in argp lead
  // into these strings, so args must not change before the spawn.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    // read returns 0 once every write end is closed, which is why the parent's own copy is closed
    // above; with it open, this loop would never end.
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
      output.text.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal gives 128 plus the signal's number, as in a shell: SIGKILL, 9,
    // gives 137.
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    output.text = "cannot start " + argv[0];
  }
  ::close(pipe_fds[0]);
  return output;
}

std::map<std::string, std::string> tree_listing(const fs::path& root) {
  std::map<std::string, std::string> listing;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    struct stat st;
    // lstat looks at the link itself, where stat would describe its target. An entry that cannot
    // be examined is left out.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    const std::string relative = it->path().lexically_relative(root).string();
    char mode[8];
    // The mask keeps the set-user-ID, set-group-ID and sticky bits beside the permissions; a plain
    // 0755 is written as the four digits 0755.
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
    if (S_ISDIR(st.st_mode)) {
      listing[relative] = std::string("dir ") + mode;
    } else if (S_ISLNK(st.st_mode)) {
      listing[relative] = "link -> " + fs::read_symlink(it->path()).string();
    } else if (S_ISREG(st.st_mode)) {
      listing[relative] = std::string("file ") + mode + " " + read_file(it->path());
    } else {
      listing[relative] = "special";
    }
  }
  return listing;
}

SigningKey::SigningKey(const fs::path& dir) : secret_(dir / "test.key"), public_(dir / "test.pub") {
  // minisign needs the directory to exist before it writes. -W makes a key without a password, so
  // neither this run nor a later signing stops at a prompt that nobody would answer.
  fs::create_directories(dir);
  const CommandOutput made =
      run_command({"minisign", "-G", "-W", "-p", public_.string(), "-s", secret_.string()});
  EXPECT_EQ(made.status, 0) << made.text;
  pubkey_ = base::base64_encode(read_file(public_));
}

std::string SigningKey::sign(const fs::path& file) const {
  const fs::path signature = file.string() + ".sig";
  // Without this, a failed signing could leave an earlier signature here to be read back as the
  // new one. Removing a file that does not exist is no error.
  fs::remove(signature);
  const CommandOutput signed_file = run_command(
      {"minisign", "-S", "-s", secret_.string(), "-m", file.string(), "-x", signature.string()});
  EXPECT_EQ(signed_file.status, 0) << signed_file.text;
  return base::base64_encode(read_file(signature));
}

namespace {

std::string noise(std::size_t size) {
  // The size is the seed, so the same size gives the same bytes in each run. Each byte is the low
  // eight bits of one number.
  std::mt19937_64 random(size);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

}  // namespace

// scripts/release needs all three files: it refuses a directory whose marker differs, or that
// lacks the executable or the module.
void make_app_directory(const fs::path& dir, const std::string& script, std::size_t padding_bytes) {
  write_file(dir / std::string(kAppDirMarkerName), std::string(kAppDirMarkerContent) + "\n");
  write_file(dir / "velquin", script, 0755);
  // The launcher's program module; test programs are self-contained and
  // never load it.
  write_file(dir / "velquin-engine.so", "");
  if (padding_bytes > 0) write_file(dir / "share" / "padding.bin", noise(padding_bytes));
}

// The name goes into the plist and into the path, which must agree. It is inserted without
// escaping, so it must not contain characters such as & or <.
void make_bundle(const fs::path& app, const std::string& executable, const std::string& script,
                 std::size_t padding_bytes) {
  write_file(app / "Contents" / "Info.plist",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
             "<key>CFBundleExecutable</key><string>" +
                 executable + "</string></dict></plist>\n");
  write_file(app / "Contents" / "MacOS" / executable, script, 0755);
  if (padding_bytes > 0) {
    write_file(app / "Contents" / "Resources" / "padding.bin", noise(padding_bytes));
  }
}

Release release_app(const fs::path& app, const std::string& version, const std::string& notes,
                    const SigningKey& key, const std::string& base_url, const fs::path& out,
                    const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {std::string(VQ_SOURCE_DIR) + "/scripts/release",
                                   "--app",
                                   app.string(),
                                   "--version",
                                   version,
                                   "--notes",
                                   notes,
                                   "--key",
                                   key.secret_key().string(),
                                   "--base-url",
                                   base_url,
                                   "--out",
                                   out.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const CommandOutput made = run_command(argv);
  EXPECT_EQ(made.status, 0) << made.text;

  Release release;
  release.latest = nlohmann::json::parse(read_file(out / "latest.json"), nullptr, false);
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    // Seven is the length of ".tar.gz", and the first test asks for something in front of it. The
    // .sig file has another ending and is passed over. With several archives in `out` the last one
    // visited is taken, so each release needs a directory of its own.
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ".tar.gz") == 0) {
      release.archive = entry.path();
      release.archive_name = name;
    }
  }
  EXPECT_FALSE(release.archive.empty()) << made.text;
  release.signature = base::base64_encode(read_file(release.archive.string() + ".sig"));
  return release;
}

}  // namespace vq::updater::testing
