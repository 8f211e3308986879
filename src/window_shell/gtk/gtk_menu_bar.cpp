/*
 * Builds a GTK menu bar from the menu model, with one submenu per model entry and one "activate"
 * handler per item that is not a separator. The handlers share one copy of the callback, and each
 * adds its own action. Shortcuts are first rewritten by gtk_accelerator into GTK's notation and
 * then registered in the caller's accelerator group.
 */
#include "window_shell/gtk/gtk_menu_bar.h"

#include <memory>

#include "base/ascii.h"

namespace vq::window_shell::gtk {

namespace {

// One per menu item, owned by its signal connection, which deletes it when the handler goes. The
// shared callback thus lives as long as the last item that can call it.
struct ItemData {
  std::shared_ptr<std::function<void(MenuAction)>> on_action;
  MenuAction action;
};

bool inert_here(MenuAction action) {
  return action == MenuAction::kServices || action == MenuAction::kHideOthers;
}

}  // namespace

// Splits at each plus sign: every part before the last is a modifier, the last is the key.
// "Alt+F4" gives "<Alt>F4" and "Ctrl+C" gives "<Primary>c". Modifier names are matched without
// regard to case, and an unknown one is left out of the result.
std::string gtk_accelerator(const std::string& accelerator) {
  if (accelerator.empty()) return {};
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = accelerator.find('+', start);
    std::string part =
        accelerator.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (plus == std::string::npos) {
      // The key: single characters in lower case, named keys as they are.
      out += part.size() == 1 ? base::to_ascii_lower(part) : part;
      return out;
    }
    const std::string mod = base::to_ascii_lower(part);
    if (mod == "cmdorctrl" || mod == "commandorcontrol" || mod == "ctrl" || mod == "control" ||
        mod == "cmd" || mod == "command") {
      out += "<Primary>";
    } else if (mod == "shift") {
      out += "<Shift>";
    } else if (mod == "alt" || mod == "option") {
      out += "<Alt>";
    } else if (mod == "super") {
      out += "<Super>";
    }
    start = plus + 1;
  }
}

GtkWidget* build_menu_bar(const MenuModel& model, GtkAccelGroup* accel_group,
                          std::function<void(MenuAction)> on_action) {
  auto shared = std::make_shared<std::function<void(MenuAction)>>(std::move(on_action));
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& submenu : model.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accel_group);
    for (const auto& item : submenu.items) {
      if (item.kind == MenuItem::Kind::kSeparator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
      if (inert_here(item.action)) gtk_widget_set_sensitive(widget, FALSE);
      const std::string accel = gtk_accelerator(item.accelerator);
      if (!accel.empty()) {
        guint key = 0;
        GdkModifierType mods = static_cast<GdkModifierType>(0);
        gtk_accelerator_parse(accel.c_str(), &key, &mods);
        // The key stays 0 when GTK can't parse the text. The item is then still added and works by
        // mouse, only without a shortcut.
        if (key != 0) {
          gtk_widget_add_accelerator(widget, "activate", accel_group, key, mods, GTK_ACCEL_VISIBLE);
        }
      }
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* d = static_cast<ItemData*>(data);
            (*d->on_action)(d->action);
          }),
          new ItemData{shared, item.action},
          [](gpointer data, GClosure*) { delete static_cast<ItemData*>(data); },
          static_cast<GConnectFlags>(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  return bar;
}

}  // namespace vq::window_shell::gtk
