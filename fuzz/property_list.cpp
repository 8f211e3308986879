// Property lists (XML and binary) as an application bundle's Info.plist.
#include "bridge/process/property_list.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)bridge::process::property_list_text(bytes, "CFBundleExecutable");
  return 0;
}
