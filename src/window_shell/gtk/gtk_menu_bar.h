#pragma once
// The application menu shown as a GtkMenuBar at the top of a window.

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "window_shell/menu.h"

namespace vq::window_shell::gtk {

// "CmdOrCtrl+Shift+Q" -> "<Primary><Shift>q"; "" for an empty text.
std::string gtk_accelerator(const std::string& accelerator);

// Builds the menu bar; each activated item calls `on_action`. Accelerators
// are added to `accel_group`. Items with no meaning on this platform are
// shown insensitive.
GtkWidget* build_menu_bar(const MenuModel& model, GtkAccelGroup* accel_group,
                          std::function<void(MenuAction)> on_action);

}  // namespace vq::window_shell::gtk
