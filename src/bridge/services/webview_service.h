#pragma once
// The `webview` service: the page's web view seen from the page. Each window
// holds one web view under the window's own label; commands take an optional
// `label` (absent or empty: the calling web view) and fail with "webview not
// found" for an unknown one.

#include "runtime/service.h"

namespace vq::bridge::services {

class WebviewService final : public runtime::Service {
 public:
  WebviewService();
};

}  // namespace vq::bridge::services
