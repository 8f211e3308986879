#pragma once
// The `menu` service: registered so that calls to it reach a service, but
// this program offers no menu commands (its menu is the fixed application
// menu); every call fails as an unknown command.

#include "runtime/service.h"

namespace vq::bridge::services {

class MenuService final : public runtime::Service {
 public:
  MenuService() : Service("menu") {}
};

}  // namespace vq::bridge::services
