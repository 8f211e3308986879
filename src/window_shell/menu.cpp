#include "window_shell/menu.h"

namespace vq::window_shell {

MenuModel standard_menu(std::string_view product_name) {
  const std::string name(product_name);
  using A = MenuAction;
  MenuModel menu;
  menu.submenus.push_back(
      {name,
       {MenuItem::item(A::kAbout, "About " + name), MenuItem::separator(),
        MenuItem::item(A::kServices, "Services"), MenuItem::separator(),
        MenuItem::item(A::kHide, "Hide " + name), MenuItem::item(A::kHideOthers, "Hide Others"),
        MenuItem::separator(), MenuItem::item(A::kQuit, "Quit " + name, "CmdOrCtrl+Q")}});
  menu.submenus.push_back(
      {"File", {MenuItem::item(A::kCloseWindow, "Close Window", "CmdOrCtrl+W")}});
  // Editing keys are left to the web view, which handles them itself; the
  // items only repeat them for the mouse. Only Quit, Close Window and full
  // screen take keys, so the page keeps every other shortcut.
  menu.submenus.push_back(
      {"Edit",
       {MenuItem::item(A::kUndo, "Undo"), MenuItem::item(A::kRedo, "Redo"), MenuItem::separator(),
        MenuItem::item(A::kCut, "Cut"), MenuItem::item(A::kCopy, "Copy"),
        MenuItem::item(A::kPaste, "Paste"), MenuItem::item(A::kSelectAll, "Select All")}});
  menu.submenus.push_back(
      {"View", {MenuItem::item(A::kToggleFullScreen, "Toggle Full Screen", "F11")}});
  menu.submenus.push_back(
      {"Window",
       {MenuItem::item(A::kMinimize, "Minimize"), MenuItem::item(A::kMaximize, "Maximize"),
        MenuItem::separator(), MenuItem::item(A::kCloseWindow, "Close Window", "CmdOrCtrl+W")}});
  menu.submenus.push_back({"Help", {}});
  return menu;
}

}  // namespace vq::window_shell
