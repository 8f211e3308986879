#pragma once
// The `resources` service: `close` drops a resource id from the first table
// of the calling webview, its window or the application that holds it.

#include "window_shell/service.h"

namespace vq::bridge {

class ResourcesService : public ws::Service {
 public:
  ResourcesService();
};

}  // namespace vq::bridge
