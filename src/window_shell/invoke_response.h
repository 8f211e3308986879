#pragma once
// What a page's call carries and what it gets back: the arguments (JSON or
// raw bytes) and the answer (JSON text, raw bytes, or a failure value).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace vq::window_shell {

// The arguments of a call: a JSON value (as a rule an object keyed by
// camelCase argument names) or raw bytes.
using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Success with JSON text, success with raw bytes, or failure with a JSON
// value (as a rule a message string).
struct JsonResult {
  std::string text;
};
struct BytesResult {
  std::vector<std::uint8_t> bytes;
};
struct ErrorResult {
  nlohmann::json value;
};
using InvokeResponse = std::variant<JsonResult, BytesResult, ErrorResult>;

inline InvokeResponse error_response(std::string message) {
  return ErrorResult{nlohmann::json(std::move(message))};
}

}  // namespace vq::window_shell
