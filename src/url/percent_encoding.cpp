#include "url/percent_encoding.h"

#include "base/ascii.h"

namespace vq::url {

// https://url.spec.whatwg.org/#percent-decode: bytes that are not a '%' with
// two hex digits after it are copied (2.1-2.2); such a triple becomes the byte
// it spells (2.3).
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = base::ascii_hex_value(text[i + 1]);
      int low = base::ascii_hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace vq::url
