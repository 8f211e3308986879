/*
 * Turns the proxy environment variables into parsed URLs, one for http and one for https, each
 * falling back to the ALL_PROXY pair. Values pass through parse_proxy_url, so an unusable
 * upper-case value still lets the lower-case one be tried.
 */
#include "updater/proxy_env.h"

#include <cstdlib>

namespace vq::updater {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// The first of the two variables that holds a usable proxy URL.
std::optional<url::Url> first_proxy(const char* upper, const char* lower,
                                    bool upper_allowed = true) {
  if (upper_allowed) {
    if (auto v = env(upper)) {
      if (auto url = parse_proxy_url(*v)) return url;
    }
  }
  if (auto v = env(lower)) return parse_proxy_url(*v);
  return std::nullopt;
}

}  // namespace

bool is_usable_proxy(const url::Url& url) {
  const std::string& s = url.scheme;
  bool known = s == "http" || s == "https" || s == "socks4" || s == "socks4a" || s == "socks5" ||
               s == "socks5h";
  return known && url.host.has_value() && !url.host->empty();
}

std::optional<url::Url> parse_proxy_url(const std::string& value) {
  if (value.empty()) return std::nullopt;
  auto url = url::Url::parse(value);
  // A successful parse is not enough: the scheme check is what sends a bare host:port on to the
  // second attempt.
  if (url && is_usable_proxy(*url)) return std::move(url).value();
  // "proxy.example:3128" parses as a URL of the scheme "proxy.example".
  auto with_scheme = url::Url::parse("http://" + value);
  if (with_scheme && is_usable_proxy(*with_scheme)) return std::move(with_scheme).value();
  return std::nullopt;
}

EnvironmentProxies read_environment_proxies() {
  EnvironmentProxies out;
  auto all = first_proxy("ALL_PROXY", "all_proxy");
  bool cgi = std::getenv("REQUEST_METHOD") != nullptr;
  // With REQUEST_METHOD set only the lower-case name is read here; the ALL_PROXY fallback still
  // applies.
  out.http = first_proxy("HTTP_PROXY", "http_proxy", !cgi);
  if (!out.http) out.http = all;
  out.https = first_proxy("HTTPS_PROXY", "https_proxy");
  if (!out.https) out.https = all;
  // A NO_PROXY set to the empty string still wins, because env returns an engaged optional for it
  // and no_proxy is not consulted.
  if (auto v = env("NO_PROXY")) {
    out.no_proxy = *v;
  } else if (auto w = env("no_proxy")) {
    out.no_proxy = *w;
  }
  return out;
}

}  // namespace vq::updater
