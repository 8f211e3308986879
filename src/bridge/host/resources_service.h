#pragma once
// The `resources` service: `close` drops a resource id from the first table
// of the calling webview, its window or the application that holds it.

#include "runtime/service.h"

namespace vq::bridge::host {

class ResourcesService : public runtime::Service {
 public:
  ResourcesService();
};

}  // namespace vq::bridge::host
