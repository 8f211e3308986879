#pragma once
// The `window` service: queries and a few actions on the application's
// windows for pages. Each command takes an optional `label` naming the window
// (absent or empty: the calling one) and fails with "window not found" for an
// unknown label. Geometry is in physical pixels.

#include "runtime/service.h"

namespace vq::bridge::services {

class WindowService final : public runtime::Service {
 public:
  WindowService();
};

}  // namespace vq::bridge::services
