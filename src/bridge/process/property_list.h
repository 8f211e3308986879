#pragma once
// Reading one text member of a property list (the XML or binary format of
// Apple's Info.plist files).

#include <optional>
#include <string>
#include <string_view>

namespace vq::bridge::process {

// The text under `key` when `bytes` hold a property list whose root is a
// dictionary with a string there; nothing for anything else.
std::optional<std::string> property_list_text(std::string_view bytes, const std::string& key);

}  // namespace vq::bridge::process
