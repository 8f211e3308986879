#pragma once
// What a second launch tells the running instance: its working directory and
// its arguments, over the instance socket.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::single_instance {

// "/tmp/" + the identifier with '.' and '-' replaced by '_' + "_si.sock".
std::string single_instance_socket_path(std::string_view identifier);

// The working directory, two zero bytes, then the arguments joined by one
// zero byte each; malformed UTF-8 is replaced by U+FFFD.
std::string encode_instance_message(std::string_view working_directory,
                                    const std::vector<std::string>& arguments);

struct InstanceMessage {
  std::vector<std::string> arguments;
  std::string working_directory;
};

// Splits at the first pair of zero bytes; without one, both parts are empty
// (so the argument list is one empty string). Not valid UTF-8: nothing.
std::optional<InstanceMessage> parse_instance_message(std::string_view bytes);

}  // namespace vq::single_instance
