#pragma once
// The `event` service: page listeners (listen, unlisten) and emits from the
// page (emit, emit_to), over the runtime's event bus.

#include "window_shell/service.h"

namespace vq::bridge {

class EventService : public ws::Service {
 public:
  EventService();
};

}  // namespace vq::bridge
