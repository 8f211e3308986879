// Fuzzes the URL parser: arbitrary bytes are parsed alone, against a base,
// or fed through a state override, and every serialization must parse back
// to itself (the URL Standard guarantees this for the parser's output).
//
// Input layout: byte 0 picks the mode (and the override state); the rest is
// "first\nsecond" where a mode needs two strings.

#include "url/url.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using vq::url::Url;
using vq::url::UrlState;

void touch_getters(const Url& url) {
  volatile size_t sink = 0;
  sink += url.protocol().size() + url.hostname().size() + url.host_and_port().size();
  sink += url.port_string().size() + url.pathname().size() + url.search().size();
  sink += url.hash().size() + url.origin().size() + url.href(true).size();
  (void)sink;
}

void check_round_trip(const Url& url, std::string_view context) {
  touch_getters(url);
  const std::string href = url.href();
  auto again = Url::parse(href);
  if (!again || again->href() != href) {
    std::fprintf(stderr, "URL does not reparse to itself (%.*s)\n  href:  %s\n  again: %s\n",
                 static_cast<int>(context.size()), context.data(), href.c_str(),
                 again ? again->href().c_str() : again.message().c_str());
    std::abort();
  }
}

// Applies `value` the way the URL API setter for `state` does, with the
// setter's preconditions; returns false when the setter would do nothing.
bool apply_setter(Url& url, UrlState state, std::string_view value) {
  switch (state) {
    case UrlState::kSchemeStart:
      return Url::parse_with_override(std::string(value) + ":", url, state).ok();
    case UrlState::kHost:
    case UrlState::kHostname:
      if (url.has_opaque_path) return false;
      return Url::parse_with_override(value, url, state).ok();
    case UrlState::kPort:
      if (!url.host || url.host->empty() || url.scheme == "file") return false;
      if (value.empty()) {
        url.port.reset();
        return true;
      }
      return Url::parse_with_override(value, url, state).ok();
    case UrlState::kPathStart:
      if (url.has_opaque_path) return false;
      url.path.clear();
      return Url::parse_with_override(value, url, state).ok();
    case UrlState::kQuery:
      if (!value.empty() && value.front() == '?') value.remove_prefix(1);
      url.query.emplace();
      return Url::parse_with_override(value, url, state).ok();
    case UrlState::kFragment:
      if (!value.empty() && value.front() == '#') value.remove_prefix(1);
      url.fragment.emplace();
      return Url::parse_with_override(value, url, state).ok();
    default:
      // Other states: only that the parser copes (it refuses most of them).
      (void)Url::parse_with_override(value, url, state);
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = rest.find('\n');
  const std::string_view first = rest.substr(0, split);
  const std::string_view second =
      split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);

  switch (selector % 3) {
    case 0: {
      auto url = Url::parse(rest);
      if (url) check_round_trip(*url, "parse");
      break;
    }
    case 1: {
      auto base = Url::parse(first);
      if (!base) break;
      check_round_trip(*base, "base");
      auto url = Url::parse(second, &*base);
      if (url) check_round_trip(*url, "parse against base");
      break;
    }
    default: {
      auto url = Url::parse(first);
      if (!url) break;
      const auto state =
          static_cast<UrlState>((selector / 3) % (static_cast<int>(UrlState::kFragment) + 1));
      const bool applied = apply_setter(*url, state, second);
      touch_getters(*url);
      // Setters that empty an opaque path's query or fragment need the
      // standard's trailing-space strip, which belongs to the URL API, so
      // only URLs with hierarchical paths are held to the round trip here.
      if (applied && !url->has_opaque_path) check_round_trip(*url, "setter");
      break;
    }
  }
  return 0;
}
