/*
 * Adds the bridge's services to the application builder, with ChannelService, whose setup creates
 * the runtime, last in the order.
 */
#include "bridge/host/install_bridge.h"

#include "bridge/host/channel_service.h"
#include "bridge/host/event_service.h"
#include "bridge/host/resources_service.h"

namespace vq::bridge {

void install_bridge(ws::AppBuilder& builder) {
  builder.core_service(std::make_shared<EventService>());
  builder.core_service(std::make_shared<ResourcesService>());
  builder.core_service(std::make_shared<ChannelService>());
}

}  // namespace vq::bridge
