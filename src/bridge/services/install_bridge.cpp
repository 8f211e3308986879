#include "bridge/services/install_bridge.h"

#include "bridge/host/channel_service.h"
#include "bridge/host/event_service.h"
#include "bridge/host/resources_service.h"
#include "bridge/services/app_service.h"
#include "bridge/services/image_service.h"
#include "bridge/services/menu_service.h"
#include "bridge/services/path_service.h"
#include "bridge/services/webview_service.h"
#include "bridge/services/window_service.h"

namespace vq::bridge::services {

void install_bridge(runtime::AppBuilder& builder) {
  builder.core_service(std::make_shared<PathService>());
  builder.core_service(std::make_shared<bridge::host::EventService>());
  builder.core_service(std::make_shared<WindowService>());
  builder.core_service(std::make_shared<WebviewService>());
  builder.core_service(std::make_shared<AppService>());
  builder.core_service(std::make_shared<bridge::host::ResourcesService>());
  builder.core_service(std::make_shared<ImageService>());
  builder.core_service(std::make_shared<MenuService>());
  // Last: it sets the bridge itself up, and its clean-up hook (emptying the
  // resource tables) then runs before those of the program's services, such
  // as the relaunch after a restart.
  builder.core_service(std::make_shared<bridge::host::ChannelService>());
}

}  // namespace vq::bridge::services
