#pragma once
// The setup step: decides the web application's address and creates the
// program's only window, `main`, with its fixed settings and the navigation
// policy attached before the first load.

#include "app/navigation_policy.h"
#include "base/result.h"
#include "runtime/app.h"
#include "runtime/window_builder.h"
#include "url/url.h"

namespace vq::app {

inline constexpr const char kMainWindowLabel[] = "main";
inline constexpr const char kMainWindowTitle[] = "Velquin";
inline constexpr const char kUserAgent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/149.0.0.0 Safari/537.36 VelquinDesktop/1.0";

// The builder of `main` with every setting applied, in order.
runtime::WebviewWindowBuilder main_window_builder(
    const url::Url& url, window_shell::NavigationHandler navigation_handler);

// The service's hosts, from the build settings.
ServiceHosts service_hosts();

// The setup step of the program (runs once, on the main thread, when the
// event loop is ready). An address that is not an absolute URL fails it
// before any window exists.
base::Status setup_main_window(runtime::App& app);

}  // namespace vq::app
