/*
 * Chooses the address the app loads: the environment's value when it is set and valid UTF-8,
 * otherwise the service's web origin. The choice is made before parsing, so a value that is chosen
 * but does not parse is an error and never falls back to the origin.
 */
#include "lib/app_url.h"

#include <fmt/format.h>

#include <cstdlib>

namespace vq::app {

// Decodes each sequence to its code point, because the lead and continuation bits alone would let
// overlong forms through: C0 AF has the right shape but yields 0x2F, below the two-byte minimum
// 0x80.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Checked before the loop below reads the continuation bytes, so a sequence cut off at the end
    // is refused.
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return false;
    }
    i += len;
  }
  return true;
}

base::Result<base::Url> resolve_app_url(std::optional<std::string_view> env_value,
                                        std::string_view service_web_origin) {
  const bool use_env = env_value && is_valid_utf8(*env_value);
  const std::string_view text = use_env ? *env_value : service_web_origin;
  auto url = base::Url::parse(text);
  if (!url) {
    if (use_env) {
      return base::make_error(fmt::format("{} is not an absolute URL ({:?}): {}", kAppUrlVariable,
                                          std::string(text), url.message()));
    }
    return base::make_error(fmt::format("the service web origin {:?} is not a URL: {}",
                                        std::string(text), url.message()));
  }
  return url;
}

base::Result<base::Url> app_url_from_environment(std::string_view service_web_origin) {
  const char* value = std::getenv(kAppUrlVariable);
  return resolve_app_url(value ? std::optional<std::string_view>(value) : std::nullopt,
                         service_web_origin);
}

}  // namespace vq::app
