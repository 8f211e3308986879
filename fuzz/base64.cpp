// Decodes arbitrary input; whatever decodes must encode back to exactly the
// input (the decoder accepts canonical text only), and every input must
// survive an encode-decode round trip.
#include "base/base64.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto decoded = vq::base::base64_decode(input);
  if (decoded.ok()) {
    if (vq::base::base64_encode(*decoded) != input) std::abort();
  } else {
    const std::string& m = decoded.message();
    if (m.rfind("Invalid symbol ", 0) != 0 && m.rfind("Invalid input length: ", 0) != 0 &&
        m.rfind("Invalid last symbol ", 0) != 0 && m != "Invalid padding") {
      std::abort();
    }
  }
  auto back = vq::base::base64_decode(vq::base::base64_encode(input));
  if (!back.ok() || *back != input) std::abort();
  return 0;
}
