#include "updater/service/metadata.h"

#include <nlohmann/json.hpp>

#include "base/rfc3339.h"

namespace vq::updater::service {
namespace {

// Objects of nlohmann::json keep their members sorted by key (byte order),
// so a dump is already ordered at every level.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

base::Result<std::optional<std::string>> metadata_date(const Update& update) {
  if (!update.date) return std::optional<std::string>();
  auto text = base::format_rfc3339(*update.date);
  if (!text) return base::make_error("Failed to format date");
  return std::optional<std::string>(std::move(text).value());
}

base::Result<std::string> metadata_json(std::uint32_t rid, const Update& update,
                                        const std::optional<std::string>& date) {
  try {
    // Written member by member: the page sees the members in this order.
    std::string text = "{\"rid\":" + std::to_string(rid);
    text += ",\"currentVersion\":" + dump(update.current_version);
    text += ",\"version\":" + dump(update.version);
    text += ",\"date\":" + dump(optional_text(date));
    text += ",\"body\":" + dump(optional_text(update.body));
    text += ",\"rawJson\":" + dump(update.raw_json);
    text += '}';
    return text;
  } catch (const nlohmann::json::exception& error) {
    // Only text that is not UTF-8 fails; what the check parsed always is.
    return base::make_error(error.what());
  }
}

}  // namespace vq::updater::service
