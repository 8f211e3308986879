#pragma once
// The `headers` argument of the page commands: an array of [name, value]
// pairs of strings, in order.

#include <string>
#include <vector>

#include "base/result.h"
#include "json/read.h"
#include "updater/header_map.h"

namespace vq::updater::service {

struct HeaderPair {
  std::string name;
  std::string value;
};

// The header map of a download: every pair in order, a repeated name
// keeping all its values. "invalid HTTP header name" / "failed to parse
// header value" for the first bad pair.
base::Result<HeaderMap> download_headers(const std::vector<HeaderPair>& pairs);

}  // namespace vq::updater::service

namespace vq::json {

// Reads a two-element array of strings. Texts: "invalid type: {value},
// expected a tuple of size 2", "invalid length {n}, expected a tuple of size
// 2", "invalid length {n}, expected fewer elements in array", and the
// string reader's own for an element.
template <>
struct Read<updater::service::HeaderPair> {
  static base::Result<updater::service::HeaderPair> read(const nlohmann::json& j);
};

}  // namespace vq::json
