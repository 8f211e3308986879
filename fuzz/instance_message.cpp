// What a second launch sends the running instance over its socket.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.h"
#include "single_instance/message.h"

using namespace vq::single_instance;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto message = parse_instance_message(bytes);
  if (message.has_value() != vq::base::is_valid_utf8(bytes)) __builtin_trap();
  if (message) {
    // Whatever was read is sent again unchanged by the sender's encoding.
    auto again = parse_instance_message(
        encode_instance_message(message->working_directory, message->arguments));
    if (!again || again->working_directory != message->working_directory ||
        again->arguments != message->arguments) {
      __builtin_trap();
    }
  }
  // The sender never produces a message the receiver refuses, whatever it is given.
  std::string_view half = bytes.substr(0, size / 2);
  if (!parse_instance_message(
          encode_instance_message(half, {std::string(bytes.substr(size / 2))}))) {
    __builtin_trap();
  }
  return 0;
}
