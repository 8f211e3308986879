// Release-manifest reading from arbitrary JSON text, as a check reads a
// response body.
#include "updater/release_manifest.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = vq::json::parse_document(text);
  if (!doc) return 0;
  auto release = vq::updater::parse_release_manifest(doc->value);
  if (!release) return 0;
  (void)vq::updater::debug_string(*release);
  for (const char* key : {"darwin-x86_64-app", "darwin-x86_64", "linux-x86_64"}) {
    auto url = release->download_url(key);
    auto sig = release->signature(key);
    if (url.ok() != sig.ok()) __builtin_trap();  // one entry holds both or neither
  }
  (void)release->version.to_string();
  return 0;
}
