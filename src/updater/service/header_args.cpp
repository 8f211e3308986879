/*
 * Turns the page's JSON header pairs into a header map: each array is first read as two strings,
 * and a bad header name or value surfaces later, when the pair is appended.
 */
#include "updater/service/header_args.h"

namespace vq::updater::service {

base::Result<HeaderMap> download_headers(const std::vector<HeaderPair>& pairs) {
  HeaderMap headers;
  for (const HeaderPair& pair : pairs) {
    VQ_TRY(headers.append(pair.name, pair.value));
  }
  return headers;
}

}  // namespace vq::updater::service

namespace vq::json {

base::Result<updater::service::HeaderPair> Read<updater::service::HeaderPair>::read(
    const nlohmann::json& j) {
  if (!j.is_array()) return invalid_type(j, "a tuple of size 2");
  if (j.size() < 2) {
    return invalid_length(j.size(), "a tuple of size 2");
  }
  auto name = VQ_TRY(Read<std::string>::read(j[0]));
  auto value = VQ_TRY(Read<std::string>::read(j[1]));
  // Tested after both elements are read, so ["a", 1, 2] reports the string reader's error for 1,
  // not the length 3.
  if (j.size() > 2) {
    return invalid_length(j.size(), "fewer elements in array");
  }
  return updater::service::HeaderPair{std::move(name), std::move(value)};
}

}  // namespace vq::json
