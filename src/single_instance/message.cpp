/*
 * Builds the socket path that sender and listener share, and turns a launch into bytes and back.
 * Zero bytes are the only framing, so encoder and parser must change together.
 */
#include "single_instance/message.h"

#include "base/utf8.h"

namespace vq::single_instance {

std::string single_instance_socket_path(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return "/tmp/" + name + "_si.sock";
}

std::string encode_instance_message(std::string_view working_directory,
                                    const std::vector<std::string>& arguments) {
  // The receiver accepts only UTF-8; an argument that is not is sent with its
  // malformed bytes replaced rather than stopping the launch.
  std::string out;
  base::append_utf8_replacing_errors(out, working_directory);
  out.append(2, '\0');
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) out.push_back('\0');
    base::append_utf8_replacing_errors(out, arguments[i]);
  }
  return out;
}

std::optional<InstanceMessage> parse_instance_message(std::string_view bytes) {
  if (!base::is_valid_utf8(bytes)) return std::nullopt;
  InstanceMessage message;
  std::string_view rest;
  // An empty working directory still parses: the bytes 0 0 a 0 b give an empty directory and the
  // arguments a and b.
  if (size_t at = bytes.find(std::string_view("\0\0", 2)); at != std::string_view::npos) {
    message.working_directory = std::string(bytes.substr(0, at));
    rest = bytes.substr(at + 2);
  }
  size_t start = 0;
  while (true) {
    size_t zero = rest.find('\0', start);
    // For the last piece `zero` is npos; the huge length is cut at the end by substr. A trailing
    // zero byte therefore yields a final empty argument.
    message.arguments.emplace_back(rest.substr(start, zero - start));
    if (zero == std::string_view::npos) break;
    start = zero + 1;
  }
  return message;
}

}  // namespace vq::single_instance
