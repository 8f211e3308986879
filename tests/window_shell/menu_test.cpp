/*
 * Compares the standard menu model with fixed lists, from three sides: the visible rows of each
 * submenu, the action behind each item, and the key combinations gathered across the whole bar.
 * Each test builds its own model from a product name; the last uses a different name to show that
 * the labels follow the argument. Submenus are addressed by position, so moving one breaks these
 * tests even if its content is unchanged.
 */
#include "window_shell/menu.h"

#include <gtest/gtest.h>

namespace vq::window_shell {
namespace {

// One row per item: its label, or "---" for a separator.
std::vector<std::string> rows(const window_shell::Submenu& submenu) {
  std::vector<std::string> out;
  for (const auto& item : submenu.items) {
    // Separators become rows of their own, so a missing or misplaced one changes the list just as
    // a wrong label does.
    out.push_back(item.kind == window_shell::MenuItem::Kind::kSeparator ? "---" : item.label);
  }
  return out;
}

TEST(StandardMenu, SubmenusInOrderWithTheirItems) {
  const window_shell::MenuModel menu = window_shell::standard_menu("Velquin");
  // A fatal check, because the lines below index up to 5 and would read past the end of a shorter
  // menu.
  ASSERT_EQ(menu.submenus.size(), 6u);

  using V = std::vector<std::string>;
  EXPECT_EQ(menu.submenus[0].title, "Velquin");
  EXPECT_EQ(rows(menu.submenus[0]), (V{"About Velquin", "---", "Services", "---", "Hide Velquin",
                                       "Hide Others", "---", "Quit Velquin"}));
  EXPECT_EQ(menu.submenus[1].title, "File");
  EXPECT_EQ(rows(menu.submenus[1]), (V{"Close Window"}));
  EXPECT_EQ(menu.submenus[2].title, "Edit");
  EXPECT_EQ(rows(menu.submenus[2]),
            (V{"Undo", "Redo", "---", "Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ(menu.submenus[3].title, "View");
  EXPECT_EQ(rows(menu.submenus[3]), (V{"Toggle Full Screen"}));
  EXPECT_EQ(menu.submenus[4].title, "Window");
  EXPECT_EQ(rows(menu.submenus[4]), (V{"Minimize", "Maximize", "---", "Close Window"}));
  EXPECT_EQ(menu.submenus[5].title, "Help");
  // Help is kept as an empty submenu and still counts towards the six.
  EXPECT_TRUE(menu.submenus[5].items.empty());
}

TEST(StandardMenu, ItemsCarryTheirStandardActions) {
  const window_shell::MenuModel menu = window_shell::standard_menu("Velquin");
  using A = window_shell::MenuAction;
  // Unlike rows(), this skips separators, whose action means nothing, so positions here do not
  // line up with the rows above.
  auto actions = [](const window_shell::Submenu& s) {
    std::vector<A> out;
    for (const auto& item : s.items) {
      if (item.kind == window_shell::MenuItem::Kind::kAction) out.push_back(item.action);
    }
    return out;
  };
  EXPECT_EQ(actions(menu.submenus[0]),
            (std::vector<A>{A::kAbout, A::kServices, A::kHide, A::kHideOthers, A::kQuit}));
  EXPECT_EQ(actions(menu.submenus[1]), (std::vector<A>{A::kCloseWindow}));
  EXPECT_EQ(actions(menu.submenus[2]),
            (std::vector<A>{A::kUndo, A::kRedo, A::kCut, A::kCopy, A::kPaste, A::kSelectAll}));
  EXPECT_EQ(actions(menu.submenus[3]), (std::vector<A>{A::kToggleFullScreen}));
  EXPECT_EQ(actions(menu.submenus[4]),
            (std::vector<A>{A::kMinimize, A::kMaximize, A::kCloseWindow}));
}

TEST(StandardMenu, OnlyQuitCloseAndFullScreenTakeKeys) {
  // Every other shortcut stays with the page.
  const window_shell::MenuModel menu = window_shell::standard_menu("Velquin");
  // Label and keys of each item that has an accelerator, in menu order. Comparing the whole list
  // also catches a shortcut added to some other item, which would take those keys from the page.
  std::vector<std::pair<std::string, std::string>> keyed;
  for (const auto& submenu : menu.submenus) {
    for (const auto& item : submenu.items) {
      if (!item.accelerator.empty()) keyed.emplace_back(item.label, item.accelerator);
    }
  }
  // Close Window is listed twice because it stands in both the File and the Window submenu, with
  // the same keys.
  EXPECT_EQ(keyed,
            (std::vector<std::pair<std::string, std::string>>{{"Quit Velquin", "CmdOrCtrl+Q"},
                                                              {"Close Window", "CmdOrCtrl+W"},
                                                              {"Toggle Full Screen", "F11"},
                                                              {"Close Window", "CmdOrCtrl+W"}}));
}

TEST(StandardMenu, ProductNameIsUsedAsGiven) {
  const window_shell::MenuModel menu = window_shell::standard_menu("Other App");
  EXPECT_EQ(menu.submenus[0].title, "Other App");
  // The name goes into labels as well as the title; the first and last items stand for the rest.
  EXPECT_EQ(menu.submenus[0].items.front().label, "About Other App");
  EXPECT_EQ(menu.submenus[0].items.back().label, "Quit Other App");
}

}  // namespace
}  // namespace vq::window_shell
