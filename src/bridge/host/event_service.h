#pragma once
// The `event` service: page listeners (listen, unlisten) and emits from the
// page (emit, emit_to), over the runtime's event bus.

#include "runtime/service.h"

namespace vq::bridge::host {

class EventService : public runtime::Service {
 public:
  EventService();
};

}  // namespace vq::bridge::host
