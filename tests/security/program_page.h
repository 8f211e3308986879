#pragma once
// A page for the real `velquin` program, written with the bridge harness's
// helpers (report, outcome, ...): its scenario runs in an async function
// after the prelude; an exception is reported, then `done`.

#include <string>

#include "bridge/host/bridge_page.h"
#include "support/scenario_page.h"

namespace vq::test {

inline std::string program_page(const std::string& body_script, const std::string& head = "") {
  return scenario_page(kPagePrelude, body_script, head);
}

}  // namespace vq::test
