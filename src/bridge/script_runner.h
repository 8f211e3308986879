#pragma once
// How bridge pieces run a script in a page: by webview label, posted to the
// main thread, which runs scripts in posting order. An error means the
// script could not be posted (for example the webview is gone).

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::bridge {

using ScriptRunner =
    std::function<base::Status(std::string_view webview_label, std::string script)>;

}  // namespace vq::bridge
