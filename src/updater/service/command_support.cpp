/*
 * Connects the commands to the calling webview's resource table and to the installer, handing
 * failures back as results for the command to answer with.
 */
#include "updater/service/command_support.h"

#include "bridge/errors.h"
#include "bridge/host/bridge_runtime.h"
#include "updater/install.h"

namespace vq::updater::service {

base::Result<std::shared_ptr<bridge::ResourceTable>> calling_webview_table(
    const runtime::CommandRequest& request) {
  auto runtime = bridge::host::bridge_runtime(request.app);
  if (!runtime) return base::make_error(std::string(bridge::kBridgeNotRunning));
  return runtime->resources().webview(request.webview_label);
}

base::Status install_downloaded(const Update& update, std::span<const std::uint8_t> archive) {
  // The archive is only a view, so the caller must keep its bytes alive during the call.
  return install_update(archive, update.extract_path, install_environment_for(update));
}

}  // namespace vq::updater::service
