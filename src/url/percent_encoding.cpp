#include "url/percent_encoding.h"

#include "base/ascii.h"

namespace vq::url {

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
  // 1. Let output be an empty byte sequence.
  std::string out;
  out.reserve(input.size());
  // 2. For each byte in input:
  for (size_t i = 0; i < input.size(); ++i) {
    // 2.3. If byte is '%' and the next two bytes are ASCII hex digits: append
    //      the byte they spell and skip them.
    if (input[i] == '%' && i + 2 < input.size()) {
      const int hi = base::ascii_hex_value(input[i + 1]);
      const int lo = base::ascii_hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    // 2.1.-2.2. Otherwise (not '%', or '%' without two hex digits after it),
    //           append byte to output.
    out += input[i];
  }
  // 3. Return output.
  return out;
}

}  // namespace vq::url
