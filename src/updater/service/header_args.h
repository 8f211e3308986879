#pragma once
// The `headers` argument of the page commands: an array of [name, value]
// pairs of strings, in order.

#include <string>
#include <vector>

#include "base/result.h"
#include "updater/header_map.h"
#include "window_shell/json_read.h"

namespace vq::updater {

struct HeaderPair {
  std::string name;
  std::string value;
};

// The header map of a download: every pair in order, a repeated name
// keeping all its values. "invalid HTTP header name" / "failed to parse
// header value" for the first bad pair.
base::Result<HeaderMap> download_headers(const std::vector<HeaderPair>& pairs);

}  // namespace vq::updater

namespace vq::ws {

// Reads a two-element array of strings. Texts: "invalid type: {value},
// expected a tuple of size 2", "invalid length {n}, expected a tuple of size
// 2", "invalid length {n}, expected fewer elements in array", and the
// string reader's own for an element.
template <>
struct JsonRead<updater::HeaderPair> {
  static base::Result<updater::HeaderPair> read(const nlohmann::json& j);
};

}  // namespace vq::ws
