#pragma once
// Installing a verified update: the archive's application directory replaces
// the installed one at the install path. Runs on a worker thread and blocks
// it; the running program keeps executing from the replaced files until it
// is restarted.
//
// The installed application is never missing or half-written at the install
// path: the archive is unpacked completely and flushed to the disk first,
// then the two trees are exchanged in one step. Only an application
// directory of ours is ever replaced, and the archive must hold one.
// When the user may not change the install path's directory, the platform's
// privileged runner does the replacement, called on the main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "base/result.h"
#include "updater/install_app_dir.h"
#include "updater/main_thread_call.h"
#include "updater/privileged_runner.h"

namespace vq::updater {

struct InstallEnvironment {
  AppLayout layout = AppLayout::kDirectory;
  // The system temporary directory; empty means $TMPDIR, else /tmp.
  std::filesystem::path system_temp;
  PrivilegedRunner privileged_runner;
  MainThreadCall run_on_main_thread;
  // Off only for file systems known to lack an atomic exchange of two paths
  // (and to exercise the move-aside path).
  bool try_exchange = true;
};

// This platform's environment: layout from the facts, the system temporary
// directory and the platform's privileged runner. `run_on_main_thread`
// comes from the window shell.
InstallEnvironment default_install_environment(const base::PlatformFacts& facts,
                                               MainThreadCall run_on_main_thread);

struct Update;
// The environment for installing `update`: its platform's, with the main
// thread reached through the update's main-thread dispatcher.
InstallEnvironment install_environment_for(const Update& update);

// Error texts: those of the installation's table ("Failed to move the new
// app into place", the operating system's I/O error text, the archive
// reader's text) plus the refusals of archive_extract.h and install_app_dir.h.
vq::base::Status install_update(std::span<const std::uint8_t> archive,
                                const std::filesystem::path& install_path,
                                const InstallEnvironment& environment);

}  // namespace vq::updater
