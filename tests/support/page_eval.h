#pragma once
// Reading a window's page from a test thread: a script's value, and which of
// the program's own pages (builtin_page.h) it shows.

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "runtime/app_handle.h"
#include "runtime/window.h"

namespace vq::test {

// The JSON text of `script`'s value in the page of `label`, or "<...>" for
// what went wrong.
inline std::string eval_in(const runtime::AppHandle& app, const std::string& script,
                           const std::string& label = "main") {
  using namespace std::chrono_literals;
  auto window = app.get_window(label);
  if (!window) return "<no window>";
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  auto status = window->eval(script, [promise](base::Result<std::string> result) {
    promise->set_value(result ? *result : "<error: " + result.message() + ">");
  });
  if (!status) return "<error: " + status.message() + ">";
  if (future.wait_for(10s) != std::future_status::ready) return "<no answer>";
  return future.get();
}

// Waits up to `limit` for main to show the built-in page of `kind`
// ("stopped", "unreachable", "certificate"); returns it quoted as JSON when
// it does, else what main shows (its address or the built-in page's kind).
inline std::string wait_for_builtin_page(const runtime::AppHandle& app, const std::string& kind,
                                         std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  const std::string expected = "\"" + kind + "\"";
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string seen;
  do {
    seen = eval_in(app,
                   "location.href === 'about:blank' && document.querySelector('main') ? "
                   "document.querySelector('main').dataset.page : location.href");
    if (seen == expected) return seen;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return seen;
}

}  // namespace vq::test
