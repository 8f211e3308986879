// The webview service against the real web view: where it sits in the
// window, zoom, the inspector and the print dialog.

#include "bridge/services/webview_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "bridge/services/service_harness.h"
#include "bridge/services/x_session.h"

namespace vq::bridge {
namespace {

using nlohmann::json;
using test::Answer;
using test::call;
using test::eventually;
using test::run_app;

// The tests send commands to the webview service while real windows are open, then check the
// effect through the window's own handle or the X server's list of clients. Changes that may show
// up after the command has answered are polled with eventually(). The print command answers only
// once its dialog closes, so that test issues it from a second thread and closes the dialog
// itself.
TEST(WebviewService, ListsOneWebviewPerWindowUnderTheWindowsLabel) {
  VQ_REQUIRE_DISPLAY();
  services::WebviewService service;
  test::HarnessOptions options;
  options.windows = {{"main", {}}, {"other", {}}};
  run_app(options, [&](const runtime::AppHandle& app) {
    // The comparison includes the order of the array: `main` was opened first and comes first.
    EXPECT_EQ(call(service, app, "get_all_webviews").value,
              (json{{{"label", "main"}, {"windowLabel", "main"}},
                    {{"label", "other"}, {"windowLabel", "other"}}}));
  });
}

TEST(WebviewService, SitsBelowTheMenuBarAndFillsTheRestOfTheWindow) {
  VQ_REQUIRE_DISPLAY();
  services::WebviewService service;
  run_app({}, [&](const runtime::AppHandle& app) {
    runtime::Window w = *app.get_window("main");
    const window_shell::PhysicalSize inner = w.inner_size().value();
    const json position = call(service, app, "webview_position").value;
    const json size = call(service, app, "webview_size").value;
    EXPECT_EQ(position["x"], 0);
    EXPECT_GT(position["y"].get<int>(), 0);  // the application menu is above it
    // The web view is the window's inner area: the menu bar comes on top of it.
    EXPECT_EQ(size["width"], inner.width);
    // The menu bar's height is not subtracted: the inner height already leaves it out.
    EXPECT_EQ(size["height"], inner.height);

    // A label that matches no webview is an error; the command does not fall back to the caller's
    // own.
    EXPECT_EQ(call(service, app, "webview_size", json{{"label", "nope"}}).error(),
              "webview not found");
  });
}

TEST(WebviewService, ZoomSetsThePageZoomLevel) {
  VQ_REQUIRE_DISPLAY();
  services::WebviewService service;
  run_app({}, [&](const runtime::AppHandle& app) {
    runtime::Window w = *app.get_window("main");
    EXPECT_EQ(call(service, app, "set_webview_zoom", json{{"value", 1.6}}).value, nullptr);
    EXPECT_DOUBLE_EQ(w.zoom().value(), 1.6);  // queued after the change

    // A number written as a string is not converted.
    EXPECT_EQ(call(service, app, "set_webview_zoom", json{{"value", "2"}}).error(),
              "invalid args `value` for command `set_webview_zoom`: invalid type: string \"2\", "
              "expected f64");
    EXPECT_EQ(call(service, app, "set_webview_zoom", json::object()).error(),
              "invalid args `value` for command `set_webview_zoom`: command set_webview_zoom "
              "missing required key value");
    // Zero and negative values are valid floating-point arguments, so they pass argument reading
    // and are refused by the command's own check.
    for (double bad : {0.0, -1.0}) {
      EXPECT_EQ(call(service, app, "set_webview_zoom", json{{"value", bad}}).error(),
                "the zoom level must be a positive number");
    }
    // The refused calls left the earlier zoom level in place.
    EXPECT_DOUBLE_EQ(w.zoom().value(), 1.6);
    EXPECT_EQ(call(service, app, "set_webview_zoom", json{{"value", 2}, {"label", "nope"}}).error(),
              "webview not found");
  });
}

TEST(WebviewService, DevtoolsToggleOpensAndClosesTheInspector) {
  VQ_REQUIRE_DISPLAY();
  services::WebviewService service;
  run_app({}, [&](const runtime::AppHandle& app) {
    runtime::Window w = *app.get_window("main");
    // The command only flips the state, so the steps below make sense only if the inspector starts
    // out closed; otherwise the first toggle would close it.
    ASSERT_EQ(w.is_devtools_open().value(), false);
    EXPECT_EQ(call(service, app, "internal_toggle_devtools").value, nullptr);
    // The inspector may open after the command has answered, so the state is polled.
    EXPECT_TRUE(eventually([&] { return w.is_devtools_open().value(); }));
    EXPECT_EQ(call(service, app, "internal_toggle_devtools").value, nullptr);
    EXPECT_TRUE(eventually([&] { return !w.is_devtools_open().value(); }));
  });
}

TEST(WebviewService, PrintShowsTheDialogAndAnswersWhenTheUserClosesIt) {
  VQ_REQUIRE_DISPLAY();
  services::WebviewService service;
  test::HarnessOptions options;
  // With this set, run_app stops before building the application if the window manager reported an
  // error.
  options.window_manager = true;
  run_app(options, [&](const runtime::AppHandle& app) {
    test::XSession x;
    ASSERT_TRUE(x.ok());
    // The main window must be listed before the snapshot is taken, or it could later be mistaken
    // for the dialog.
    ASSERT_TRUE(eventually([&] { return x.clients().size() == 1; }));
    const auto before = x.clients();

    // call() blocks until the answer arrives, so it needs its own thread. It gives up after 20
    // seconds, and the dialog has to be found and closed within that time.
    auto printed = std::async(std::launch::async, [&] { return call(service, app, "print"); });
    test::XWindowId dialog = 0;
    ASSERT_TRUE(eventually([&] {
      for (test::XWindowId c : x.clients()) {
        if (std::find(before.begin(), before.end(), c) == before.end()) dialog = c;
      }
      // Zero stands for no new window found yet; any client absent from the snapshot is taken as
      // the dialog.
      return dialog != 0;
    }));
    // Other work for the main thread goes on while the dialog is open.
    EXPECT_EQ(call(service, app, "webview_size").ok, true);
    // A zero wait merely looks at the future: a timeout shows that the print command is still
    // unanswered.
    EXPECT_EQ(printed.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // Dismissing the dialog without printing still counts as success, with a null value.
    x.send_delete_window(dialog);
    EXPECT_EQ(printed.get(), (Answer{true, nullptr}));
    // The client list must return to the snapshot, which shows that the dialog's window is really
    // gone.
    EXPECT_TRUE(eventually([&] { return x.clients() == before; }));

    // An unknown label is answered with no dialog to close, so this call can run directly on the
    // worker thread.
    EXPECT_EQ(call(service, app, "print", json{{"label", "nope"}}).error(), "webview not found");
  });
}

}  // namespace
}  // namespace vq::bridge
