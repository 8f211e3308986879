#pragma once
// The `image` service: registered so that calls to it reach a service, but
// this program offers no image commands; every call fails as an unknown
// command.

#include "window_shell/service.h"

namespace vq::bridge {

class ImageService final : public ws::Service {
 public:
  ImageService() : Service("image") {}
};

}  // namespace vq::bridge
