/*
 * Serves page calls that arrive as requests on the ipc scheme, and keeps the responders of dropped
 * calls. A request passes a method check, a check that its window still exists, and parsing; each
 * of these can answer it at once. What remains goes to the dispatcher, whose callback answers
 * through the same responder. When the dispatcher drops the call, the responder is parked under
 * its web view's label until it is released or evicted; a mutex guards the queues.
 */
#include "bridge/host/scheme_transport.h"

#include "runtime/window.h"

namespace vq::bridge::host {

void ParkedRequests::park(const std::string& webview, window_shell::UriSchemeResponder responder) {
  std::optional<window_shell::UriSchemeResponder> evicted;
  {
    std::lock_guard lock(mutex_);
    auto& queue = parked_[webview];
    queue.push_back(std::move(responder));
    // Checked after the push, so the queue briefly holds one more than the limit: the 257th
    // request pushes out the oldest and 256 remain.
    if (queue.size() > kMaxParkedPerWebview) {
      evicted = std::move(queue.front());
      queue.pop_front();
    }
  }
  // Dropped outside the lock: a dropped responder answers its request.
}

void ParkedRequests::release(const std::string& webview) {
  // Declared outside the locked block, so the responders are destroyed only once the mutex is free
  // again.
  std::deque<window_shell::UriSchemeResponder> released;
  {
    std::lock_guard lock(mutex_);
    auto it = parked_.find(webview);
    if (it == parked_.end()) return;
    released.swap(it->second);
    parked_.erase(it);
  }
}

void ParkedRequests::release_all() {
  std::map<std::string, std::deque<window_shell::UriSchemeResponder>, std::less<>> released;
  {
    std::lock_guard lock(mutex_);
    released.swap(parked_);
  }
}

window_shell::UriSchemeResponse to_uri_scheme_response(HttpResponse response) {
  window_shell::UriSchemeResponse out;
  out.status = static_cast<uint16_t>(response.status);
  out.headers = std::move(response.headers);
  if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&response.body)) {
    out.body = std::move(*bytes);
  } else {
    const auto& text = std::get<std::string>(response.body);
    out.body.assign(text.begin(), text.end());
  }
  return out;
}

base::Status install_scheme_transport(const runtime::AppHandle& app,
                                      std::weak_ptr<const Dispatcher> weak_dispatcher,
                                      std::weak_ptr<ParkedRequests> weak_parked) {
  std::weak_ptr<runtime::AppInner> weak_app = app.inner_ptr();
  return app.register_uri_scheme("ipc", [weak_app, weak_dispatcher, weak_parked](
                                            window_shell::UriSchemeRequest request,
                                            window_shell::UriSchemeResponder responder) {
    if (auto immediate = respond_to_method(request.method)) {
      responder.respond(to_uri_scheme_response(std::move(*immediate)));
      return;
    }
    // The strong references last for this call only. If one of the three objects is gone, the page
    // gets the gone response.
    auto inner = weak_app.lock();
    auto dispatcher = weak_dispatcher.lock();
    auto parked = weak_parked.lock();
    // Each window holds one web view under the window's own label.
    if (!inner || !dispatcher || !parked || request.webview_label.empty() ||
        !runtime::AppHandle(inner).get_window(request.webview_label)) {
      responder.respond(to_uri_scheme_response(webview_gone_response()));
      return;
    }
    CallSite site{request.webview_label, request.webview_label};
    auto parsed =
        parse_scheme_request(SchemeRequest{std::move(request.method), std::move(request.url),
                                           std::move(request.headers), std::move(request.body)});
    if (auto* answer = std::get_if<HttpResponse>(&parsed)) {
      responder.respond(to_uri_scheme_response(std::move(*answer)));
      return;
    }
    // The callback captures a copy of the responder, so the handler still has one to park when the
    // call is dropped.
    auto outcome = dispatcher->dispatch(
        std::get<InvokeRequest>(std::move(parsed)), site, [responder](InvokeResponse result) {
          responder.respond(to_uri_scheme_response(invoke_http_response(std::move(result))));
        });
    if (outcome == DispatchOutcome::kDropped) parked->park(site.webview_label, responder);
  });
}

}  // namespace vq::bridge::host
