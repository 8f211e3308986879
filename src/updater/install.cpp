/*
 * Unpacks an update archive into a work directory, checks that the result is an application
 * directory, flushes it and swaps it with the installed one. Until the swap, a failure returns
 * with the installed tree still in place. A swap that is refused for lack of permission, or that
 * the work place already marks as needing privilege, goes to the privileged runner on the main
 * thread instead. The install path is normalised first because its parent directory is used as
 * well.
 */
#include "updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/log.h"
#include "updater/archive_extract.h"
#include "updater/install_error.h"
#include "updater/install_fs.h"
#include "updater/install_process.h"
#include "updater/install_swap.h"
#include "updater/install_work_dir.h"
#include "updater/privileged_command.h"
#include "updater/update.h"

namespace vq::updater {
namespace {

constexpr const char* kLogTarget = "updater";

std::filesystem::path system_temp_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  // A relative or empty TMPDIR is ignored, so the result does not depend on the current directory.
  if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
  return "/tmp";
}

// Absolute, without "." or ".." and without a trailing slash, so that the
// parent directory and the name are the real ones.
vq::base::Result<std::filesystem::path> normalized(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return os_error(error.value());
  absolute = absolute.lexically_normal();
  // Normalising "/opt/app/" keeps the slash, which leaves the filename empty; taking the parent
  // then gives "/opt/app". The root itself is left alone.
  if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path()) {
    absolute = absolute.parent_path();
  }
  return absolute;
}

// Data first, then the renames: without this a power cut right after the
// exchange could leave the new tree's names pointing at empty files.
void flush_file_system(const std::filesystem::path& tree) {
  UniqueFd fd(::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Flushing is best effort: if the tree cannot be opened, the installation goes on without it.
  if (!fd.valid()) return;
#if defined(__linux__)
  ::syncfs(fd.get());
#else
  ::sync();
#endif
}

// Builds one shell command and its AppleScript form, then has the runner execute them through the
// main-thread call. The detailed failure goes only to the debug log, while the caller gets the
// fixed move-into-place text.
vq::base::Status replace_with_privileges(const std::filesystem::path& install_path,
                                         const std::filesystem::path& new_tree,
                                         const InstallEnvironment& environment) {
  VQ_LOG_DEBUG(kLogTarget, "app installation needs admin privileges");
  PrivilegedReplacement replacement;
  // The replaced application keeps its owner (read before anything moves).
  std::optional<FileOwner> owner;
  struct stat st {};
  // If stat fails, owner stays empty and the command is built without one.
  if (::stat(install_path.c_str(), &st) == 0) owner = FileOwner{st.st_uid, st.st_gid};
  replacement.shell_command = privileged_shell_command(install_path, new_tree, owner);
  replacement.apple_script = apple_script_statement(replacement.shell_command);
  // This error stands when either callable is unset, so an environment without a runner fails
  // rather than reporting success.
  vq::base::Status result = vq::base::make_error("no way to run the privileged replacement");
  if (environment.run_on_main_thread && environment.privileged_runner) {
    result =
        environment.run_on_main_thread([&] { return environment.privileged_runner(replacement); });
  }
  if (!result) {
    VQ_LOG_DEBUG(kLogTarget, "privileged replacement failed: {}", result.message());
    return vq::base::make_error(std::string(kMoveIntoPlaceFailed));
  }
  return {};
}

}  // namespace

InstallEnvironment default_install_environment(const base::PlatformFacts& facts,
                                               MainThreadCall run_on_main_thread) {
  InstallEnvironment environment;
  environment.layout = app_layout_for(facts);
  environment.system_temp = system_temp_directory();
  environment.privileged_runner = default_privileged_runner();
  environment.run_on_main_thread = std::move(run_on_main_thread);
  return environment;
}

InstallEnvironment install_environment_for(const Update& update) {
  return default_install_environment(update.platform, main_thread_call(update.dispatcher));
}

vq::base::Status install_update(std::span<const std::uint8_t> archive,
                                const std::filesystem::path& requested_path,
                                const InstallEnvironment& environment) {
  const std::filesystem::path install_path = VQ_TRY(normalized(requested_path));
  // Comes before any directory is created or swept, so a wrong path is refused with nothing on
  // disk changed.
  if (!is_app_directory(install_path, environment.layout)) {
    return vq::base::make_error(not_app_directory_text(install_path, environment.layout));
  }
  struct stat install_st;
  if (::lstat(install_path.c_str(), &install_st) != 0) return os_error(errno);

  const std::filesystem::path system_temp =
      environment.system_temp.empty() ? system_temp_directory() : environment.system_temp;
  // Both possible leftover locations are swept before this run creates its own work directory, so
  // the sweep cannot meet it.
  remove_stale_work_dirs(system_temp);
  remove_stale_work_dirs(install_path.parent_path());
  auto place = VQ_TRY(create_work_place(system_temp, install_path));
  WorkDir& work = place.dir;

  // The new tree starts with the installed one's permissions; a top-level
  // directory entry in the archive overrides them.
  const std::filesystem::path new_tree = work.path() / kNewTreeName;
  // mkdir applies the umask, so the exact mode is set by a separate chmod. Owner access is forced
  // on so that extraction can write: an installed mode of 0555 becomes 0755. Set-id and sticky
  // bits are masked out.
  if (::mkdir(new_tree.c_str(), 0700) != 0 ||
      ::chmod(new_tree.c_str(), (install_st.st_mode & 0777) | S_IRWXU) != 0) {
    return os_error(errno);
  }
  VQ_TRY(extract_archive(archive, new_tree));
  if (!is_app_directory(new_tree, environment.layout)) {
    return vq::base::make_error(archive_not_app_text(environment.layout));
  }
  flush_file_system(new_tree);

  // Starting from permission denied lets a place that needs privilege skip the direct swap and
  // still enter the branch below.
  SwapOutcome outcome = SwapOutcome::kPermissionDenied;
  if (!place.needs_privilege) {
    // Errors other than permission denied return here and do not lead to a privileged attempt.
    outcome = VQ_TRY(swap_into_place(new_tree, install_path, work, environment.try_exchange));
  }
  if (outcome == SwapOutcome::kPermissionDenied) {
    if (auto status = replace_with_privileges(install_path, new_tree, environment); !status) {
      return status;
    }
  }

  // Marks the application as changed for whoever caches by modification
  // time; its outcome does not matter.
  (void)run_and_wait({"touch", install_path.string()});
  return {};
}

}  // namespace vq::updater
