#pragma once
// Transport A over the window shell: the ipc:// scheme in every web view.
// Calls dropped for a wrong invoke key are never answered; their requests are
// parked (at most kMaxParkedPerWebview per web view, oldest answered first
// beyond that) until their web view goes away.

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/host/dispatcher.h"
#include "bridge/scheme_request.h"
#include "runtime/app_handle.h"
#include "window_shell/web_content.h"

namespace vq::bridge::host {

inline constexpr std::size_t kMaxParkedPerWebview = 256;

class ParkedRequests {
 public:
  void park(const std::string& webview, window_shell::UriSchemeResponder responder);
  // Lets go of the web view's parked requests.
  void release(const std::string& webview);
  void release_all();

 private:
  std::mutex mutex_;
  std::map<std::string, std::deque<window_shell::UriSchemeResponder>, std::less<>> parked_;
};

window_shell::UriSchemeResponse to_uri_scheme_response(HttpResponse response);

// The web engine keeps scheme handlers for the life of the process, so the
// handler holds the application, dispatcher and parking only weakly.
base::Status install_scheme_transport(const runtime::AppHandle& app,
                                      std::weak_ptr<const Dispatcher> dispatcher,
                                      std::weak_ptr<ParkedRequests> parked);

}  // namespace vq::bridge::host
