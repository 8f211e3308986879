#pragma once
// The application menu as data. The platform backend turns it into the native
// menu (a menu bar above the web view on GTK, the application menu on macOS)
// and routes each item's action back to the shell.

#include <string>
#include <string_view>
#include <vector>

namespace vq::window_shell {

// The standard actions the shell knows how to perform.
enum class MenuAction {
  kAbout,
  kServices,  // no meaning outside macOS: shown, does nothing
  kHide,
  kHideOthers,  // no meaning outside macOS: shown, does nothing
  kQuit,
  kCloseWindow,
  kUndo,
  kRedo,
  kCut,
  kCopy,
  kPaste,
  kSelectAll,
  kToggleFullScreen,
  kMinimize,
  kMaximize,
};

struct MenuItem {
  enum class Kind { kAction, kSeparator };

  static MenuItem item(MenuAction action, std::string label, std::string accelerator = {}) {
    return MenuItem{Kind::kAction, action, std::move(label), std::move(accelerator)};
  }
  static MenuItem separator() { return MenuItem{Kind::kSeparator, MenuAction::kAbout, {}, {}}; }

  Kind kind = Kind::kAction;
  MenuAction action = MenuAction::kAbout;  // meaningful for kAction only
  std::string label;
  // "CmdOrCtrl+Q" style: modifiers joined by '+', then one key; empty: none.
  std::string accelerator;

  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

struct MenuModel {
  std::vector<Submenu> submenus;
};

// The standard application menu: a submenu titled with the product name
// (About, Services, Hide, Hide Others, Quit), File, Edit, View, Window, Help.
MenuModel standard_menu(std::string_view product_name);

}  // namespace vq::window_shell
