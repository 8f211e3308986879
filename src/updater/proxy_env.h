#pragma once
// Proxies named by the conventional environment variables. libcurl reads most
// of them itself but ignores upper-case HTTP_PROXY, so the updater reads them
// all here and hands libcurl the result for each request.

#include <optional>
#include <string>

#include "url/url.h"

namespace vq::updater {

struct EnvironmentProxies {
  std::optional<url::Url> http;   // for http: URLs
  std::optional<url::Url> https;  // for https: URLs
  std::string no_proxy;           // NO_PROXY / no_proxy, as given
};

// HTTP_PROXY, then http_proxy; HTTPS_PROXY, then https_proxy; ALL_PROXY, then
// all_proxy, for a scheme that has no variable of its own. Upper case wins.
// A value without a scheme is read as http://value; one that is not a URL is
// ignored. HTTP_PROXY is ignored when REQUEST_METHOD is set: in a CGI program
// a request's "Proxy:" header arrives as HTTP_PROXY.
EnvironmentProxies read_environment_proxies();

// Reads a proxy URL as the variables give it; nullopt when unusable.
std::optional<url::Url> parse_proxy_url(const std::string& value);

// Scheme and host make a usable proxy: http, https, socks4, socks4a, socks5, socks5h.
bool is_usable_proxy(const url::Url& url);

}  // namespace vq::updater
