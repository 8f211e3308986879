#pragma once
// The `menu` service: registered so that calls to it reach a service, but
// this program offers no menu commands (its menu is the fixed application
// menu); every call fails as an unknown command.

#include "window_shell/service.h"

namespace vq::bridge {

class MenuService final : public ws::Service {
 public:
  MenuService() : Service("menu") {}
};

}  // namespace vq::bridge
