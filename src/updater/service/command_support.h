#pragma once
// Pieces the update commands share: the calling webview's resource table
// and the installation of a downloaded archive.

#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"
#include "bridge/resources.h"
#include "runtime/command.h"
#include "updater/update.h"

namespace vq::updater::service {

// The resource table of the webview that made the call.
base::Result<std::shared_ptr<bridge::ResourceTable>> calling_webview_table(
    const runtime::CommandRequest& request);

// Installs `archive` at the update's install path, with the installation
// environment of the update's platform and its main-thread dispatcher.
base::Status install_downloaded(const Update& update, std::span<const std::uint8_t> archive);

}  // namespace vq::updater::service
