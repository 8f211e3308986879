/*
 * Parses a property list held in memory with libplist and copies one string out of its root
 * dictionary. A smart pointer owns the parsed tree until the call returns, so each early return
 * frees it too.
 */
#include "bridge/process/property_list.h"

#include <plist/plist.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace vq::bridge::process {

namespace {

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

}  // namespace

std::optional<std::string> property_list_text(std::string_view bytes, const std::string& key) {
  // The upper limit keeps the 32-bit cast of the size below from cutting off high bits.
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  std::unique_ptr<void, PlistFree> owner(root);
  if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  plist_t item = plist_dict_get_item(root, key.c_str());
  if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(item, &length);
  if (text == nullptr) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace vq::bridge::process
