#pragma once
// The generated context function: builds the whole application context from
// compiled-in constants. Called once, on the context thread, at start-up.

#include "base/result.h"
#include "runtime/context.h"

namespace vq::config {

base::Result<runtime::Context> make_context();

// The parts, exposed for tests and for the service hosts shared by the
// navigation policy, the OAuth relay and the permission table.
runtime::Config make_config_record();
base::Result<runtime::PackageInfo> make_package_info(const runtime::Config& config);
window_shell::Icon default_window_icon();

}  // namespace vq::config
