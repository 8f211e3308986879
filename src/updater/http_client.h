#pragma once
// The updater's HTTP client on libcurl: GET requests with a response body
// streamed to the caller, redirects followed here (so every hop picks its
// own proxy), and failures reported with the texts the updater promises:
// "builder error", "error sending request for url ({url})", "error following
// redirect for url ({url})", "request or response body error for url ({url})",
// and for a response whose body cannot be delimited (content_length.h)
// "{problem} in the response for url ({url})".

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "updater/header_map.h"
#include "url/url.h"

namespace vq::updater {

inline constexpr std::string_view kUpdaterUserAgent = "zephrin/2.10.1";

// What a client is built from. The HTTP client hook sees and may change it.
struct HttpClientSettings {
  std::string user_agent{kUpdaterUserAgent};
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  // Bounds each whole request, from connecting to the end of the body,
  // redirects included.
  std::optional<std::chrono::nanoseconds> timeout;
  // Precedence: disabled, then `proxy` for every scheme, then the
  // conventional environment variables.
  bool proxy_disabled = false;
  std::optional<url::Url> proxy;
  // A PEM file of trust anchors used instead of the system store.
  std::optional<std::string> ca_file;
  unsigned max_redirects = 10;
};

using HttpClientHook = std::function<HttpClientSettings(HttpClientSettings)>;

// "builder error for url ({url})"-style texts; the URL part only when given.
base::Error http_builder_error(const url::Url* url = nullptr);
base::Error http_request_error(const url::Url& url);
base::Error http_redirect_error(const url::Url& url);
base::Error http_body_error(const url::Url& url);
base::Error http_decode_error(const url::Url& url);
base::Error http_framing_error(const url::Url& url, std::string_view problem);

struct ResponseHead {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  url::Url url;                                              // after redirects

  // The first header of that name (case-insensitive).
  std::optional<std::string_view> header(std::string_view name) const;
};

class HttpClient {
 public:
  // Fails with "builder error" for a proxy that is not an http, https or
  // socks URL with a host.
  static base::Result<HttpClient> build(HttpClientSettings settings);

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Called once with the final response's head; false leaves the body unread
  // and ends the request successfully.
  using HeadHandler = std::function<bool(const ResponseHead&)>;
  // Called per received piece of the body, in order; false fails the request
  // with the body error.
  using ChunkHandler = std::function<bool(std::span<const std::uint8_t>)>;

  // A GET request; `headers` take precedence over the client's defaults.
  // Not for concurrent use: one request at a time per client.
  base::Status get(const url::Url& url, const HeaderMap& headers, const HeadHandler& on_head,
                   const ChunkHandler& on_chunk);

  const HttpClientSettings& settings() const { return settings_; }

 private:
  struct Handle;
  HttpClient(HttpClientSettings settings, std::unique_ptr<Handle> handle);

  HttpClientSettings settings_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace vq::updater
