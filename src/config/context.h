#pragma once
// The generated context function: builds the whole application context from
// compiled-in constants. Called once, on the context thread, at start-up.

#include "base/result.h"
#include "window_shell/context.h"

namespace vq::config {

base::Result<ws::Context> make_context();

// The parts, exposed for tests and for the service hosts shared by the
// navigation policy, the OAuth relay and the permission table.
ws::Config make_config_record();
base::Result<ws::PackageInfo> make_package_info(const ws::Config& config);
ws::Icon default_window_icon();

}  // namespace vq::config
