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

namespace vq::runtime {

base::Result<updater::service::HeaderPair> JsonRead<updater::service::HeaderPair>::read(
    const nlohmann::json& j) {
  if (!j.is_array()) return json_invalid_type(j, "a tuple of size 2");
  if (j.size() < 2) {
    return base::make_error("invalid length " + std::to_string(j.size()) +
                            ", expected a tuple of size 2");
  }
  auto name = read_json<std::string>(j[0]);
  if (!name) return std::move(name).error();
  auto value = read_json<std::string>(j[1]);
  if (!value) return std::move(value).error();
  if (j.size() > 2) {
    return base::make_error("invalid length " + std::to_string(j.size()) +
                            ", expected fewer elements in array");
  }
  return updater::service::HeaderPair{std::move(name).value(), std::move(value).value()};
}

}  // namespace vq::runtime
