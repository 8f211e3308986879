// minisign public-key and signature reading, and verification of a fixed
// message. The first input byte picks what the rest stands for.
#include "updater/minisign.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base64.h"

namespace {

constexpr std::string_view kMessage = "fixed message for the fuzzer\n";

constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key 2B760A107A924EC8\n"
    "RWTITpJ6EAp2K6wTJWHyiPIyhHhnNBFEYQmfWX7+uqZuSxkYHLH3XQ/e\n";

constexpr std::string_view kSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUTITpJ6EAp2K3ItnFG9fio2yC+aKI7QNKAEIHYheR3Z5prh0GfkmT1/"
    "njoAZsEL6mm3wJN62l7Ynd0uOK3jexHHleLTu8U0lQM=\n"
    "trusted comment: timestamp:1797404351\tfile:msg\thashed\n"
    "q1GP+allrydQRoYbNlCCp7hj09QBXOv0yHUyQNJdmik3sgC5iRfXBGuCVeR/iLZtua5yTEIQENWZmaTQF1frBQ==\n";

constexpr std::string_view kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWTITpJ6EAp2K3VsjW0rkv2eC/r6balPM+/NbgNdFedQQI3zStRup/"
    "Aac20DkOjjHUUjFRMt4oM7uaVhV8LbVQe2OMfg2FNpkQw=\n"
    "trusted comment: timestamp:1797404351\tfile:msg\n"
    "ONiLrxnxDl7sCQfvZtjTefcO6tvt/ZsQjZtHm3CNJPWlC22VXpN4yi0c3EVHNCw0iZn67+64T25t5mXJD0FcBQ==\n";

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 4;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  using namespace vq::updater;
  static const std::string key_b64 = vq::base::base64_encode(kPublicKey);
  static const std::string sig_b64 = vq::base::base64_encode(kSignature);
  switch (mode) {
    case 0: {  // the input as a signature file, against the fixed key
      std::string sig = vq::base::base64_encode(rest);
      (void)parse_minisign_signature(rest);
      auto st = verify_signature(bytes(kMessage), sig, key_b64);
      // Only the two signatures the key's owner made over this message may pass.
      if (st) {
        auto parsed = parse_minisign_signature(rest);
        static const auto ed = parse_minisign_signature(kSignature);
        static const auto legacy = parse_minisign_signature(kLegacySignature);
        if (!parsed ||
            (parsed->signature != ed->signature && parsed->signature != legacy->signature)) {
          __builtin_trap();
        }
      }
      break;
    }
    case 1: {  // the input as a public-key file, with the fixed signature
      (void)parse_minisign_public_key(rest);
      (void)verify_signature(bytes(kMessage), sig_b64, vq::base::base64_encode(rest));
      break;
    }
    case 2: {  // the input as base64 text of a signature
      (void)base64_to_string(rest);
      (void)signature_is_prehashed(rest);
      (void)verify_signature(bytes(kMessage), rest, key_b64);
      break;
    }
    default: {  // the input as the message: never verifies
      if (rest != kMessage && verify_signature(bytes(rest), sig_b64, key_b64)) __builtin_trap();
      break;
    }
  }
  return 0;
}
