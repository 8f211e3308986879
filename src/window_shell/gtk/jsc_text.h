#pragma once
// A page's script message as text, the same on both sides of the engine: a
// string as it is, any other value as JSON. Used by the window glue and by the
// program's web-process module.

#include <jsc/jsc.h>

#include <string>

#include "window_shell/gtk/glib_ptr.h"

namespace vq::window_shell::gtk {

inline std::string script_message_text(JSCValue* value) {
  if (jsc_value_is_string(value)) {
    GUniquePtr<char> text(jsc_value_to_string(value));
    return text ? text.get() : "";
  }
  GUniquePtr<char> json(jsc_value_to_json(value, 0));
  return json ? json.get() : "null";
}

}  // namespace vq::window_shell::gtk
