// The window service's commands against real windows: the label rule,
// geometry in physical pixels, monitors, states that a window manager
// changes (maximise, minimise, focus) and closing like a user.

#include "bridge/services/window_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <set>

#include "bridge/services/service_harness.h"
#include "bridge/services/x_session.h"

namespace vq::bridge {
namespace {

using nlohmann::json;
using test::Answer;
using test::call;
using test::eventually;
using test::run_app;

// Runs `script` in the window's page; its result as JSON text.
std::string eval(const runtime::Window& w, std::string script) {
  // Turns the callback into a blocking call. The callback captures `done` by reference, so the
  // function must not return between a successful post and set_value.
  std::promise<base::Result<std::string>> done;
  auto result = done.get_future();
  // A false return is taken to mean that the callback will not run; waiting on the future would
  // then hang.
  if (!w.eval(std::move(script), [&](base::Result<std::string> r) { done.set_value(r); })) {
    return "(not posted)";
  }
  // Waits without a time limit. A failure comes back as text in brackets, so a comparison with the
  // expected JSON text fails and prints the reason.
  auto r = result.get();
  return r ? *r : "(error: " + r.message() + ")";
}

// Builds expected values with the keys the service uses, so whole JSON objects can be compared at
// once.
json size(const window_shell::PhysicalSize& s) {
  return {{"width", s.width}, {"height", s.height}};
}

TEST(WindowService, ActsOnTheCallingWindowOrTheOneItsLabelNames) {
  VQ_REQUIRE_DISPLAY();
  services::WindowService service;
  test::HarnessOptions options;
  options.windows = {{"main", [](auto& b) { b.title("Main window"); }},
                     {"other", [](auto& b) { b.title("Other window"); }}};
  run_app(options, [&](const runtime::AppHandle& app) {
    // With neither a label nor a caller given, the answer is main's title, so `call` acts for
    // "main" by default. The checks below rely on that: an empty or null label counts as no label.
    EXPECT_EQ(call(service, app, "title").value, "Main window");
    EXPECT_EQ(call(service, app, "title", json{{"label", ""}}).value, "Main window");
    EXPECT_EQ(call(service, app, "title", json{{"label", nullptr}}).value, "Main window");
    EXPECT_EQ(call(service, app, "title", json{{"label", "other"}}).value, "Other window");
    // The last argument changes the calling window, and without a label the command follows it.
    EXPECT_EQ(call(service, app, "title", json::object(), "other").value, "Other window");

    // Collected into a set, so the order of the labels does not matter here.
    const std::set<std::string> labels = call(service, app, "get_all_windows").value;
    EXPECT_EQ(labels, (std::set<std::string>{"main", "other"}));

    // Every command that names a window answers the same for a missing one,
    // and so does a call from a window that is gone.
    for (const auto& [command, _] : service.commands()) {
      // Listing the windows needs no particular window, so it is the one exception. The other
      // commands run here without their own arguments, which fixes the order of checks:
      // monitor_from_point must report the missing window before its missing `x`, and
      // activity_name before the unsupported platform.
      if (command == "get_all_windows") continue;
      SCOPED_TRACE(command);
      EXPECT_EQ(call(service, app, command, json{{"label", "nope"}}).error(), "window not found");
      EXPECT_EQ(call(service, app, command, json::object(), "gone").error(), "window not found");
    }

    // A label of the wrong type is an error and does not fall back to the calling window as null
    // does.
    EXPECT_EQ(call(service, app, "title", json{{"label", 5}}).error(),
              "invalid args `label` for command `title`: invalid type: integer `5`, expected a "
              "string");
    // A bytes payload has no keys to look up, so even the optional label fails instead of counting
    // as absent.
    EXPECT_EQ(call(service, app, "is_visible", std::vector<uint8_t>{1, 2}).error(),
              "invalid args `label` for command `is_visible`: command is_visible expected a value "
              "for key label but the IPC call used a bytes payload");
  });
}

TEST(WindowService, TheInnerSizeIsTheAreaThePageSees) {
  VQ_REQUIRE_DISPLAY();
  services::WindowService service;
  test::HarnessOptions options;
  options.window_manager = true;
  options.windows = {{"main", [](auto& b) { b.inner_size(1000, 700).min_inner_size(800, 600); }}};
  run_app(options, [&](const runtime::AppHandle& app) {
    runtime::Window w = *app.get_window("main");
    // The builder and the page work in logical pixels and the service answers in physical ones. At
    // a scale of 2, an inner width of 1000 must be reported as 2000.
    const double scale = w.scale_factor().value();
    // The page's viewport, in physical pixels, as inner_size writes it.
    auto viewport = [&] {
      // The script's result is JSON text such as [1000,700]. The bracketed error text of `eval` is
      // not JSON, so a failed script throws here instead of passing as a size.
      const json css = json::parse(eval(w, "[innerWidth, innerHeight]"));
      return size({static_cast<uint32_t>(css[0].get<int>() * scale),
                   static_cast<uint32_t>(css[1].get<int>() * scale)});
    };
    auto physical = [&](uint32_t width, uint32_t height) {
      return size({static_cast<uint32_t>(width * scale), static_cast<uint32_t>(height * scale)});
    };
    // The steps share one window and build on each other: each starts from the size and minimum
    // that the one before it left, so their order matters.
    struct Step {
      const char* what;
      std::function<void()> act;
      json expected;
    };
    const std::vector<Step> steps = {
        {"at start", [] {}, physical(1000, 700)},
        {"after set_size",
         [&] {
           // A failed ASSERT inside this lambda leaves only the lambda; the loop still goes on to
           // compare the sizes.
           ASSERT_TRUE(w.set_size({1100, 750}).ok());
         },
         physical(1100, 750)},
        {"below the minimum",
         [&] {
           // 300 x 200 is under the builder's minimum of 800 x 600. The request itself succeeds
           // and the size stops at the minimum.
           ASSERT_TRUE(w.set_size({300, 200}).ok());
         },
         physical(800, 600)},
        {"after a new minimum",
         [&] {
           // 850 x 620 lies between the old minimum of 800 x 600 and the new one of 900 x 650.
           // Under the old minimum it would be accepted as it is, so ending at 900 x 650 proves
           // that the new one applies.
           ASSERT_TRUE(w.set_min_size(window_shell::LogicalSize{900, 650}).ok());
           ASSERT_TRUE(w.set_size({850, 620}).ok());
         },
         physical(900, 650)},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.act();
      // A resize reaches the window and the page at different moments. Both must show the expected
      // size in the same try, or a value left over from the previous step could satisfy one half.
      EXPECT_TRUE(eventually([&] {
        return call(service, app, "inner_size").value == step.expected &&
               viewport() == step.expected;
      })) << "inner_size "
          << call(service, app, "inner_size") << ", page " << viewport();
    }
  });
}

TEST(WindowService, ReportsGeometryAndStateOfTheRealWindow) {
  VQ_REQUIRE_DISPLAY();
  services::WindowService service;
  test::HarnessOptions options;
  options.window_manager = true;  // decorations, focus
  run_app(options, [&](const runtime::AppHandle& app) {
    runtime::Window w = *app.get_window("main");
    const double scale = call(service, app, "scale_factor").value.get<double>();
    EXPECT_EQ(scale, w.scale_factor().value());

    ASSERT_TRUE(w.set_size({1000, 700}).ok());
    // At a scale of 1.5 this would be 1500 x 1050; set_size takes logical pixels.
    const json wanted =
        size({static_cast<uint32_t>(1000 * scale), static_cast<uint32_t>(700 * scale)});
    // The resize must have settled before the inner and outer sizes are read below, as they come
    // from separate calls and could otherwise fall on either side of it.
    EXPECT_TRUE(eventually([&] { return call(service, app, "inner_size").value == wanted; }))
        << call(service, app, "inner_size");

    // The window manager's frame: outside the client area, around it.
    const json inner = call(service, app, "inner_size").value;
    const json outer = call(service, app, "outer_size").value;
    // A frame may have no side borders, so equal widths are allowed. The title bar adds height, so
    // the height must be strictly greater; the positions below follow the same rule, with only y
    // strict.
    EXPECT_GE(outer["width"].get<int>(), inner["width"].get<int>());
    EXPECT_GT(outer["height"].get<int>(), inner["height"].get<int>());
    const json inner_pos = call(service, app, "inner_position").value;
    const json outer_pos = call(service, app, "outer_position").value;
    EXPECT_LE(outer_pos["x"].get<int>(), inner_pos["x"].get<int>());
    EXPECT_LT(outer_pos["y"].get<int>(), inner_pos["y"].get<int>());
    EXPECT_EQ(inner_pos, (json{{"x", w.inner_position()->x}, {"y", w.inner_position()->y}}));

    const std::string theme = call(service, app, "theme").value;
    EXPECT_EQ(theme, window_shell::theme_name(w.theme().value()));

    // Focus is granted by the window manager some time after the request, hence the polling.
    ASSERT_TRUE(w.set_focus().ok());
    EXPECT_TRUE(eventually([&] { return call(service, app, "is_focused").value == true; }));
    // The test sets none of these on the builder, so both lists pin the state of a window with
    // default options.
    for (const char* command : {"is_decorated", "is_resizable", "is_visible", "is_closable",
                                "is_enabled", "is_maximizable", "is_minimizable"}) {
      EXPECT_EQ(call(service, app, command).value, true) << command;
    }
    for (const char* command :
         {"is_always_on_top", "is_fullscreen", "is_maximized", "is_minimized"}) {
      EXPECT_EQ(call(service, app, command).value, false) << command;
    }

    // Read once without polling: a hidden window must be reported as such as soon as hide() has
    // returned.
    ASSERT_TRUE(w.hide().ok());
    EXPECT_EQ(call(service, app, "is_visible").value, false);
  });
}

TEST(WindowService, MonitorsDescribeTheScreen) {
  VQ_REQUIRE_DISPLAY();
  services::WindowService service;
  run_app({}, [&](const runtime::AppHandle& app) {
    // A second connection to the X server supplies the expected numbers independently of the
    // toolkit behind the service.
    test::XSession x;
    ASSERT_TRUE(x.ok());
    const json monitors = call(service, app, "available_monitors").value;
    ASSERT_TRUE(monitors.is_array());
    ASSERT_EQ(monitors.size(), 1u);  // Xvfb has one screen and one output
    const json& m = monitors[0];
    EXPECT_EQ(m["size"], (json{{"width", x.screen_width()}, {"height", x.screen_height()}}));
    EXPECT_EQ(m["position"], (json{{"x", 0}, {"y", 0}}));
    EXPECT_EQ(m["scaleFactor"], 1.0);
    EXPECT_TRUE(m["name"].is_string() || m["name"].is_null());
    // The work area lies inside the monitor.
    const json& area = m["workArea"];
    EXPECT_GE(area["position"]["x"].get<int>(), 0);
    EXPECT_GE(area["position"]["y"].get<int>(), 0);
    EXPECT_GT(area["size"]["width"].get<int>(), 0);
    EXPECT_GT(area["size"]["height"].get<int>(), 0);
    // Position plus size gives the far edge, which may touch the screen's edge but not pass it.
    EXPECT_LE(area["position"]["x"].get<int>() + area["size"]["width"].get<int>(),
              x.screen_width());
    EXPECT_LE(area["position"]["y"].get<int>() + area["size"]["height"].get<int>(),
              x.screen_height());

    // With a single monitor, the current, the primary and the one under a point must all be the
    // same object as the list's entry.
    EXPECT_EQ(call(service, app, "current_monitor").value, m);
    EXPECT_EQ(call(service, app, "primary_monitor").value, m);
    // The fractional y checks that coordinates are read as floating-point numbers, not only as
    // integers.
    EXPECT_EQ(call(service, app, "monitor_from_point", json{{"x", 10}, {"y", 20.5}}).value, m);
    // The last pixel belongs to the monitor and the next one does not: on a screen 1280 wide, x =
    // 1279 finds it and x = 1280 finds none.
    EXPECT_EQ(call(service, app, "monitor_from_point",
                   json{{"x", x.screen_width() - 1}, {"y", x.screen_height() - 1}})
                  .value,
              m);
    // Off every screen: no monitor.
    EXPECT_EQ(call(service, app, "monitor_from_point", json{{"x", x.screen_width()}, {"y", 0}}),
              (Answer{true, nullptr}));
    EXPECT_EQ(call(service, app, "monitor_from_point", json{{"x", -1}, {"y", 0}}).value, nullptr);

    EXPECT_EQ(call(service, app, "monitor_from_point", json{{"x", 1}}).error(),
              "invalid args `y` for command `monitor_from_point`: command monitor_from_point "
              "missing required key y");
    // A numeric string is not converted to a number.
    EXPECT_EQ(call(service, app, "monitor_from_point", json{{"x", "1"}, {"y", 1}}).error(),
              "invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", "
              "expected f64");
  });
}

TEST(WindowService, CursorPositionFollowsThePointer) {
  VQ_REQUIRE_DISPLAY();
  services::WindowService service;
  run_app({}, [&](const runtime::AppHandle& app) {
    test::XSession x;
    ASSERT_TRUE(x.ok());
    // Two different points, so an answer that never changes cannot pass.
    for (auto [px, py] : {std::pair{123, 456}, std::pair{7, 9}}) {
      // warp_pointer waits until the server has handled the move, so the position can be checked
      // at once without polling.
      x.warp_pointer(px, py);
      EXPECT_EQ(call(service, app, "cursor_position").value, (json{{"x", px}, {"y", py}}));
    }
  });
}

TEST(WindowService, MaximiseTogglesAndTheDragRegionToggleSparesFixedWindows) {
  VQ_REQUIRE_DISPLAY();
  services::WindowService service;
  test::HarnessOptions options;
  options.window_manager = true;
  options.windows = {{"main", {}}, {"fixed", [](auto& b) { b.resizable(false); }}};
  run_app(options, [&](const runtime::AppHandle& app) {
    auto maximized = [&](const char* label) {
      return call(service, app, "is_maximized", json{{"label", label}}).value == true;
    };
    // The null answer only says that the request was made. The state changes once the window
    // manager has acted, so it is polled.
    EXPECT_EQ(call(service, app, "toggle_maximize").value, nullptr);
    ASSERT_TRUE(eventually([&] { return maximized("main"); }));
    // Maximised: the window fills the work area.
    const json area = call(service, app, "current_monitor").value["workArea"]["size"];
    const json inner = call(service, app, "inner_size").value;
    EXPECT_GT(inner["width"].get<int>(), 800);
    EXPECT_LE(inner["width"].get<int>(), area["width"].get<int>());

    // On a resizable window the drag region's toggle works like the plain one and undoes the
    // maximising above. Waiting for that matters: the last toggle of this test must start from a
    // restored window to maximise it again.
    EXPECT_EQ(call(service, app, "internal_toggle_maximize").value, nullptr);
    EXPECT_TRUE(eventually([&] { return !maximized("main"); }));

    EXPECT_EQ(call(service, app, "is_maximizable", json{{"label", "fixed"}}).value, false);
    // For a window that cannot be maximised the command does nothing and still answers null, not
    // an error.
    EXPECT_EQ(call(service, app, "internal_toggle_maximize", json{{"label", "fixed"}}).value,
              nullptr);
    // Requests reach the window manager in order: once `main` is maximised,
    // a request for `fixed` made before would have been seen too.
    EXPECT_EQ(call(service, app, "internal_toggle_maximize").value, nullptr);
    ASSERT_TRUE(eventually([&] { return maximized("main"); }));
    EXPECT_FALSE(maximized("fixed"));
  });
}

TEST(WindowService, StartDraggingMovesTheWindowWithThePressedPointer) {
  VQ_REQUIRE_DISPLAY();
  services::WindowService service;
  test::HarnessOptions options;
  options.window_manager = true;
  options.windows = {{"main", [](auto& b) { b.position(100, 100); }}};
  run_app(options, [&](const runtime::AppHandle& app) {
    // Managed and focused: the press lands on the window, not on the root.
    ASSERT_TRUE(eventually([&] { return call(service, app, "is_focused").value == true; }));
    // The press is aimed from the inner position and the movement is measured on the outer one,
    // since the frame sets the two apart.
    const json start = call(service, app, "outer_position").value;
    const json inner = call(service, app, "inner_position").value;
    // 200 pixels into the client area in screen coordinates, clear of the title bar, so the page
    // and not the frame gets the press.
    const int x = inner["x"].get<int>() + 200;
    const int y = inner["y"].get<int>() + 200;
    // The user presses on a drag region; once the page has seen the press
    // it asks for the drag.
    runtime::Window w = *app.get_window("main");
    // `eval` returns only after the script has run, so the listener is in place before the button
    // goes down. addEventListener yields undefined, which arrives as "null".
    ASSERT_EQ(eval(w,
                   "window.pressed = false;"
                   "document.addEventListener('mousedown', () => { window.pressed = true })"),
              "null");
    // The button stays down after xdotool exits, because the X server holds its state. The drag
    // needs it pressed until the mouseup at the end.
    ASSERT_EQ(
        test::xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1"),
        0);
    ASSERT_TRUE(eventually([&] { return eval(w, "window.pressed") == "true"; }));
    EXPECT_EQ(call(service, app, "start_dragging").value, nullptr);
    // The move follows the pointer until the button is let go.
    EXPECT_TRUE(eventually([&] {
      // Repeated on each try, since a move made before the window manager has begun the drag would
      // not carry the window. The target is absolute, so repeats do not add up: a start at (100,
      // 100) must end at (250, 180).
      test::xdotool("mousemove " + std::to_string(x + 150) + " " + std::to_string(y + 80));
      return call(service, app, "outer_position").value ==
             json{{"x", start["x"].get<int>() + 150}, {"y", start["y"].get<int>() + 80}};
    })) << call(service, app, "outer_position");
    // Ends the drag and leaves no pressed button on the display for the tests that follow.
    ASSERT_EQ(test::xdotool("mouseup 1"), 0);
  });
}

TEST(WindowService, MinimiseHandsTheWindowToTheWindowManager) {
  VQ_REQUIRE_DISPLAY();
  services::WindowService service;
  test::HarnessOptions options;
  options.window_manager = true;
  run_app(options, [&](const runtime::AppHandle& app) {
    EXPECT_EQ(call(service, app, "is_minimized").value, false);
    // The answer comes before the window manager has acted, so the new state is polled below.
    EXPECT_EQ(call(service, app, "minimize").value, nullptr);
    EXPECT_TRUE(eventually([&] { return call(service, app, "is_minimized").value == true; }));
  });
}

TEST(WindowService, ClosesEvenAWindowThatIsHeldAgainstTheUser) {
  VQ_REQUIRE_DISPLAY();
  services::WindowService service;
  // Guards close_requests, which the listener writes while the test body reads it. Both are
  // declared before run_app, so they outlive the listener's references to them.
  std::mutex m;
  std::vector<std::string> close_requests;
  test::HarnessOptions options;
  options.windows = {{"main", {}}, {"other", {}}, {"kept", {}}};
  options.listener = [&](const runtime::Window& w, window_shell::WindowEvent& e) {
    // The listener sees other window events too; only close requests are recorded and held.
    if (!e.get<window_shell::window_event::CloseRequested>()) return;
    std::lock_guard lock(m);
    close_requests.push_back(w.label());
    e.prevent_close();  // holds every close the user asks for
  };
  run_app(options, [&](const runtime::AppHandle& app) {
    // The user's close is held...
    ASSERT_TRUE(app.get_window("kept")->close().ok());
    // The lock is taken anew on each try and dropped in between, so the listener can get in to
    // record the request.
    EXPECT_TRUE(eventually([&] {
      std::lock_guard lock(m);
      return close_requests == std::vector<std::string>{"kept"};
    }));
    EXPECT_EQ(call(service, app, "get_all_windows").value, (json{"kept", "main", "other"}));
    // ...the page's is not: it asked, so it goes.
    EXPECT_EQ(call(service, app, "close", json{{"label", "other"}}).value, nullptr);
    // "kept" has already refused one close and goes now, so the command does not depend on the
    // listener's consent. "main" has to stay, because the calls here are made on its behalf.
    EXPECT_EQ(call(service, app, "close", json{{"label", "kept"}}).value, nullptr);
    EXPECT_TRUE(eventually([&] {
      return call(service, app, "get_all_windows").value == json{"main"};
    })) << call(service, app, "get_all_windows");
    std::lock_guard lock(m);
    // Still the single entry from the first close: the command closed two windows without raising
    // CloseRequested for either.
    EXPECT_EQ(close_requests, std::vector<std::string>{"kept"});
  });
}

TEST(WindowService, MobileOnlyQueriesAreUnsupportedOnTheDesktop) {
  VQ_REQUIRE_DISPLAY();
  services::WindowService service;
  run_app({}, [&](const runtime::AppHandle& app) {
    // The calling window exists, so the lookup succeeds and the platform is what makes these fail.
    for (const char* command : {"activity_name", "scene_identifier"}) {
      EXPECT_EQ(call(service, app, command).error(), "unsupported platform") << command;
    }
  });
}

}  // namespace
}  // namespace vq::bridge
