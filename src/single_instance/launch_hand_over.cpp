/*
 * Encodes this launch's working directory and arguments as one message, sends it to the socket
 * path derived from the identifier and returns the outcome unchanged.
 */
#include "single_instance/launch_hand_over.h"

#include <unistd.h>

#include <cerrno>

#include "base/utf8.h"
#include "single_instance/message.h"

namespace vq::single_instance {

std::string current_directory() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means the buffer is too short, so it doubles from 4096 bytes up to a last try at 2
    // MiB.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return base::is_valid_utf8(buffer) ? buffer : std::string();
}

NotifyResult hand_over_launch(std::string_view identifier,
                              const std::vector<std::string>& arguments) {
  return notify_running_instance(single_instance_socket_path(identifier),
                                 encode_instance_message(current_directory(), arguments));
}

}  // namespace vq::single_instance
