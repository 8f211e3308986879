#pragma once
// Real peers for the update-command tests: scratch directories, the
// minisign CLI for keys and signatures, application directories of both
// layouts, and releases made by scripts/release (GNU tar + minisign).

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/temp_dir.h"

namespace vq::updater::testing {

namespace fs = std::filesystem;

using test::read_file;
using test::TempDir;
using test::write_file;

struct CommandOutput {
  int status = -1;
  std::string text;  // standard output and error
};
// Runs a program (no shell) and waits for it.
CommandOutput run_command(const std::vector<std::string>& argv);

// Every entry below `root`, not following links: relative path -> kind,
// permission bits and content or link target.
std::map<std::string, std::string> tree_listing(const fs::path& root);

// A password-less key pair made by `minisign -G`.
class SigningKey {
 public:
  explicit SigningKey(const fs::path& dir);
  const fs::path& secret_key() const { return secret_; }
  const fs::path& public_key() const { return public_; }
  // base64 of the public-key file: the `pubkey` setting.
  const std::string& pubkey() const { return pubkey_; }
  // base64 of the signature file `minisign -S` writes for `file`.
  std::string sign(const fs::path& file) const;

 private:
  fs::path secret_;
  fs::path public_;
  std::string pubkey_;
};

// A Linux application directory: the marker file, an executable `velquin`
// with `script` as its content, an empty `velquin-engine.so` beside it, and
// `padding_bytes` of incompressible data (so the archive arrives in many
// chunks).
void make_app_directory(const fs::path& dir, const std::string& script,
                        std::size_t padding_bytes = 0);
// A macOS bundle: Contents/Info.plist naming the executable,
// Contents/MacOS/<executable>, Contents/Resources/ with padding.
void make_bundle(const fs::path& app, const std::string& executable, const std::string& script,
                 std::size_t padding_bytes = 0);

struct Release {
  fs::path archive;
  std::string archive_name;
  std::string signature;  // base64 of the .sig file, as latest.json has it
  nlohmann::json latest;  // latest.json
};

// Runs scripts/release for `app` into `out`; the archive's URL is
// base_url + "/" + its name. Fails the test when the script fails.
Release release_app(const fs::path& app, const std::string& version, const std::string& notes,
                    const SigningKey& key, const std::string& base_url, const fs::path& out,
                    const std::vector<std::string>& extra = {});

}  // namespace vq::updater::testing
