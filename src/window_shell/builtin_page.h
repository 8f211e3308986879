#pragma once
// The program's own pages, shown in a web view in place of a page that could
// not be shown: the page stopped (its process ended again right after a
// reload), the server cannot be reached, or its certificate was refused.
//
// They are loaded as about:blank documents of their own (the engine shows
// a document under no other address it does not serve itself), whose origin
// is opaque: the permission table grants it nothing and the navigation
// policy lets it through, so the page bridge that is injected into every
// page cannot be used from them. They carry no script (their content-security policy
// forbids any); Reload is a plain link to the page that failed. Every text
// they show that comes from outside (the address, the engine's message) is
// escaped.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "window_shell/page_failure.h"

namespace vq::window_shell {

inline constexpr std::string_view kBuiltinPageUrl = "about:blank";

struct BuiltinPage {
  enum class Kind {
    kPageStopped,  // the web process ended again soon after a reload
    kUnreachable,  // a network failure: the server cannot be reached
    kCertificate,  // the server's certificate was refused
  };
  Kind kind = Kind::kUnreachable;
  std::string reload_url;                       // where Reload goes: the page that failed
  LoadFailure failure;                          // kUnreachable, kCertificate
  WebProcessEnd end = WebProcessEnd::kCrashed;  // kPageStopped
  // When the program tries again by itself; none: only on request.
  std::optional<std::chrono::milliseconds> retry_in;

  friend bool operator==(const BuiltinPage& a, const BuiltinPage& b) {
    return a.kind == b.kind && a.reload_url == b.reload_url && a.failure.error == b.failure.error &&
           a.failure.certificate_problems == b.failure.certificate_problems &&
           a.failure.engine_message == b.failure.engine_message && a.end == b.end &&
           a.retry_in == b.retry_in;
  }
};

// The whole HTML document of `page`.
std::string builtin_page_html(const BuiltinPage& page);

// `text` with &, <, >, " and ' replaced by character references.
std::string html_escape(std::string_view text);

// The host (with its port when it has one) a URL names, for the user;
// the URL text itself when it names none.
std::string host_for_display(std::string_view url);

}  // namespace vq::window_shell
