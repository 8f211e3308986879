/*
 * Forwards calls to the AppInner that all copies of a handle share. Lookups return copies or fresh
 * objects, while exit requests and opened URLs become jobs on the main-thread queue. Every method
 * here dereferences inner_, so a default-constructed handle must not be used before valid() is
 * true.
 */
#include "runtime/app_handle.h"

#include "runtime/app_inner.h"
#include "runtime/service.h"
#include "runtime/window.h"

namespace vq::runtime {

const Context& AppHandle::context() const {
  return inner_->context;
}

const std::vector<std::string>& AppHandle::args() const {
  return inner_->args;
}

// The Window is built from the handle and the label, not from the entry found, so the native
// window may be gone by the time it is used.
std::optional<Window> AppHandle::get_window(std::string_view label) const {
  if (!inner_->find_window(label)) return std::nullopt;
  return Window(*this, std::string(label));
}

// Works on a snapshot of the labels, in the sorted order of the window map.
std::vector<Window> AppHandle::windows() const {
  std::vector<Window> out;
  for (auto& label : inner_->window_labels()) out.emplace_back(*this, std::move(label));
  return out;
}

// Names are unique because AppBuilder::build refuses duplicates, so the first match is the only
// one.
std::shared_ptr<Service> AppHandle::service(std::string_view name) const {
  for (auto& s : inner_->services()) {
    if (s->name() == name) return s;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Service>> AppHandle::services() const {
  return inner_->services();
}

StateStore& AppHandle::state_store() const {
  return inner_->state;
}

bool AppHandle::is_main_thread() const {
  return inner_->queue.is_main_thread();
}

base::Status AppHandle::run_on_main_thread(std::function<void()> fn) const {
  return inner_->queue.invoke({std::move(fn)});
}

base::Status AppHandle::post_to_main_thread(std::function<void()> fn) const {
  return inner_->queue.post({std::move(fn)});
}

// Success means the request was queued, not that the application will exit: the run-loop callback
// can still prevent it. The weak pointer keeps a queued job from holding the application alive.
base::Status AppHandle::request_exit(int code) const {
  std::weak_ptr<AppInner> weak = inner_;
  return inner_->queue.post({[weak, code] {
    if (auto inner = weak.lock()) inner->handle_exit_request(code);
  }});
}

// The job owns the URLs, so the caller may return before they are delivered.
base::Status AppHandle::deliver_opened_urls(std::vector<url::Url> urls) const {
  std::weak_ptr<AppInner> weak = inner_;
  return inner_->queue.post({[weak, urls = std::move(urls)] {
    if (auto inner = weak.lock()) inner->deliver_opened_urls(urls);
  }});
}

void AppHandle::add_cleanup_hook(std::function<void()> hook) const {
  inner_->add_cleanup_hook(std::move(hook));
}

base::Status AppHandle::register_uri_scheme(const std::string& scheme,
                                            window_shell::UriSchemeHandler handler) const {
  return inner_->register_uri_scheme(scheme, std::move(handler));
}

base::Status AppHandle::register_script_message_handler(
    const std::string& name, window_shell::ScriptMessageHandler handler) const {
  return inner_->register_script_message_handler(name, std::move(handler));
}

void AppHandle::add_initialization_scripts(window_shell::InitScriptProvider provider) const {
  inner_->add_initialization_scripts(std::move(provider));
}

void AppHandle::on_window_event(WindowEventListener listener) const {
  inner_->add_window_listener(std::move(listener));
}

}  // namespace vq::runtime
