#include "updater/service/header_args.h"

namespace vq::updater::service {

base::Result<HeaderMap> download_headers(const std::vector<HeaderPair>& pairs) {
  HeaderMap headers;
  for (const HeaderPair& pair : pairs) {
    if (auto status = headers.append(pair.name, pair.value); !status) return status.error();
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
  auto name = Read<std::string>::read(j[0]);
  if (!name) return std::move(name).error();
  auto value = Read<std::string>::read(j[1]);
  if (!value) return std::move(value).error();
  if (j.size() > 2) {
    return invalid_length(j.size(), "fewer elements in array");
  }
  return updater::service::HeaderPair{std::move(name).value(), std::move(value).value()};
}

}  // namespace vq::json
