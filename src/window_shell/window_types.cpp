/*
 * Gives a theme's lower-case name; anything but kDark yields "light".
 */
#include "window_shell/window_types.h"

namespace vq::window_shell {

std::string_view theme_name(Theme theme) {
  return theme == Theme::kDark ? "dark" : "light";
}

}  // namespace vq::window_shell
