#pragma once
// Runs scripts the bridge produced in node, in a stand-in page: `window` is
// the global object and window.__QUARN_INTERNALS__ records what reaches
// runCallback (ArrayBuffers as {arrayBuffer: [bytes]}), answers invoke with
// `fetched` and keeps console.error lines. Scripts may record more in the
// global array __calls. Proves a script is valid
// JavaScript and shows the values it hands to the page.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vq::bridge::testing {

struct NodeResult {
  bool ok = false;  // every script ran without throwing
  std::string error;
  nlohmann::json calls = nlohmann::json::array();  // [{id, data}] and [{invoke, options}]
  nlohmann::json console_errors = nlohmann::json::array();
};

// `setup` files run first (e.g. the page scripts the bridge relies on).
NodeResult run_in_node(const std::vector<std::string>& scripts,
                       const std::vector<std::string>& setup_files = {});

}  // namespace vq::bridge::testing
