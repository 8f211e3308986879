#pragma once
// The `image` service: registered so that calls to it reach a service, but
// this program offers no image commands; every call fails as an unknown
// command.

#include "runtime/service.h"

namespace vq::bridge::services {

class ImageService final : public runtime::Service {
 public:
  ImageService() : Service("image") {}
};

}  // namespace vq::bridge::services
