/*
 * Reduces both URLs to the text before their path, query or fragment and compares those pieces
 * byte for byte.
 */
#include "window_shell/gtk/web_process/sender_origin.h"

namespace vq::window_shell::gtk::web_process {

namespace {

// "scheme://authority", or empty when the URL has no authority.
std::string_view origin_part(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return {};
  const auto end = url.find_first_of("/?#", colon + 3);
  return url.substr(0, end);
}

}  // namespace

bool same_document_origin(std::string_view a, std::string_view b) {
  const std::string_view origin = origin_part(a);
  return !origin.empty() && origin == origin_part(b);
}

}  // namespace vq::window_shell::gtk::web_process
