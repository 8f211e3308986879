#include "updater/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "base/ascii.h"
#include "updater/content_length.h"
#include "updater/proxy_env.h"

namespace vq::updater {
namespace {

using Clock = std::chrono::steady_clock;

// Large enough reads keep the per-chunk overhead small on fast links.
constexpr long kReceiveBufferSize = 256 * 1024;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A header line's name or value without the blanks around it; the value
// also loses the line's CR LF.
std::string_view trim(std::string_view s) {
  return base::trim_end(base::trim_start(s, base::kSpaceOrTab), base::kHttpWhitespace);
}

bool is_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool same_origin(const url::Url& a, const url::Url& b) {
  return a.scheme == b.scheme && a.host == b.host &&
         a.port.value_or(url::default_port_for_scheme(a.scheme).value_or(0)) ==
             b.port.value_or(url::default_port_for_scheme(b.scheme).value_or(0));
}

// Credentials meant for one server are not handed to another by a redirect.
void strip_sensitive_headers(HeaderMap& headers) {
  for (const char* name : {"authorization", "cookie", "proxy-authorization", "www-authenticate"}) {
    headers.erase(name);
  }
}

struct CurlSlist {
  curl_slist* list = nullptr;
  ~CurlSlist() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

// State of one hop of a request.
struct Transfer {
  const url::Url* url = nullptr;
  const HttpClient::HeadHandler* on_head = nullptr;
  const HttpClient::ChunkHandler* on_chunk = nullptr;
  unsigned redirects_left = 0;

  ResponseHead head;
  bool in_head = false;    // a status line was seen
  bool head_done = false;  // the final head has ended
  bool follow = false;     // a redirect to `next` will be followed
  std::optional<url::Url> next;
  bool stopped = false;         // the caller wanted no body
  bool redirect_error = false;  // too many redirects, or to another scheme
  bool chunk_failed = false;
  std::optional<std::string> framing_problem;  // the body cannot be delimited
};

// Returns false when the head ends the request here.
bool finish_head(Transfer& t) {
  t.head_done = true;
  t.head.url = *t.url;
  if (is_redirect(t.head.status)) {
    if (auto location = t.head.header("location")) {
      auto target = url::Url::parse(*location, t.url);
      if (target) {
        if (t.redirects_left == 0 || (target->scheme != "http" && target->scheme != "https")) {
          t.redirect_error = true;
          return false;
        }
        t.next = std::move(target).value();
        t.follow = true;
        return true;
      }
      // A Location that is not a URL leaves the redirect as the answer.
    }
  }
  try {
    if (!(*t.on_head)(t.head)) {
      t.stopped = true;
      return false;
    }
  } catch (...) {
    t.chunk_failed = true;
    return false;
  }
  // libcurl would cut such a body where its own reading of the length says
  // and end normally: refuse it before a byte of it is taken.
  t.framing_problem = content_length_framing_problem(t.head.headers);
  return !t.framing_problem;
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t.head_done) return n;  // trailers
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t.in_head = true;
    t.head.headers.clear();
    t.head.status = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view code = line.substr(space + 1, 3);
      long status = 0;
      for (char c : code) {
        if (!base::is_ascii_digit(c)) break;
        status = status * 10 + (c - '0');
      }
      t.head.status = status;
    }
    return n;
  }
  if (!t.in_head) return n;
  if (trim(line).empty()) {
    t.in_head = false;
    if (t.head.status >= 100 && t.head.status < 200) return n;  // interim answer
    return finish_head(t) ? n : 0;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  t.head.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                              std::string(trim(line.substr(colon + 1))));
  return n;
}

size_t on_body_data(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t.follow) return n;  // a redirect's body is not wanted
  if (!t.head_done) return 0;
  try {
    if (!(*t.on_chunk)(std::span<const std::uint8_t>(reinterpret_cast<std::uint8_t*>(data), n))) {
      t.chunk_failed = true;
      return 0;
    }
  } catch (...) {  // out of memory in the caller's buffer, say
    t.chunk_failed = true;
    return 0;
  }
  return n;
}

base::Error with_url(std::string_view kind, const url::Url& url) {
  return base::make_error(fmt::format("{} for url ({})", kind, url.href()));
}

}  // namespace

base::Error http_builder_error(const url::Url* url) {
  if (url == nullptr) return base::make_error("builder error");
  return with_url("builder error", *url);
}
base::Error http_request_error(const url::Url& url) {
  return with_url("error sending request", url);
}
base::Error http_redirect_error(const url::Url& url) {
  return with_url("error following redirect", url);
}
base::Error http_body_error(const url::Url& url) {
  return with_url("request or response body error", url);
}
base::Error http_decode_error(const url::Url& url) {
  return with_url("error decoding response body", url);
}
base::Error http_framing_error(const url::Url& url, std::string_view problem) {
  return with_url(fmt::format("{} in the response", problem), url);
}

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (base::ascii_iequals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

struct HttpClient::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

HttpClient::HttpClient(HttpClientSettings settings, std::unique_ptr<Handle> handle)
    : settings_(std::move(settings)), handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

base::Result<HttpClient> HttpClient::build(HttpClientSettings settings) {
  if (settings.proxy && !is_usable_proxy(*settings.proxy)) return http_builder_error();
  global_init();
  auto handle = std::make_unique<Handle>();
  handle->curl = curl_easy_init();
  if (handle->curl == nullptr) return http_builder_error();
  return HttpClient(std::move(settings), std::move(handle));
}

base::Status HttpClient::get(const url::Url& url, const HeaderMap& headers,
                             const HeadHandler& on_head, const ChunkHandler& on_chunk) {
  std::optional<Clock::time_point> deadline;
  if (settings_.timeout) {
    deadline = Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::min(
                   *settings_.timeout, std::chrono::nanoseconds(std::chrono::hours(24 * 365))));
  }
  const EnvironmentProxies env_proxies = (settings_.proxy_disabled || settings_.proxy)
                                             ? EnvironmentProxies{}
                                             : read_environment_proxies();

  url::Url current = url;
  HeaderMap hop_headers = headers;
  unsigned redirects_left = settings_.max_redirects;
  CURL* curl = handle_->curl;

  for (;;) {
    if (current.scheme != "http" && current.scheme != "https") return http_builder_error(&current);

    long timeout_ms = 0;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return http_request_error(current);
      timeout_ms = static_cast<long>(std::min<std::int64_t>(left.count(), 0x7fffffff));
    }

    std::string proxy;
    std::string no_proxy;
    if (settings_.proxy_disabled) {
      // An empty proxy string turns libcurl's own environment lookup off.
    } else if (settings_.proxy) {
      proxy = settings_.proxy->href();
    } else {
      const auto& chosen = current.scheme == "https" ? env_proxies.https : env_proxies.http;
      if (chosen) proxy = chosen->href();
      no_proxy = env_proxies.no_proxy;
    }

    CurlSlist header_list;
    for (const auto& [name, value] : hop_headers.entries()) {
      // libcurl reads "Name:" with nothing but white space after it as
      // "remove this header" (the default user agent too); "Name;" is its
      // spelling of a header sent with an empty value, which is what such a
      // value is on the wire once the white space around it is taken away.
      if (!header_list.add(is_blank(value) ? name + ";" : name + ": " + value)) {
        return http_builder_error(&current);
      }
    }

    Transfer t;
    t.url = &current;
    t.on_head = &on_head;
    t.on_chunk = &on_chunk;
    t.redirects_left = redirects_left;

    const std::string href = current.href(/*exclude_fragment=*/true);
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, href.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.list);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, settings_.accept_invalid_certs ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, settings_.accept_invalid_hostnames ? 0L : 2L);
    curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYPEER, settings_.accept_invalid_certs ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYHOST,
                     settings_.accept_invalid_hostnames ? 0L : 2L);
    if (settings_.ca_file) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.ca_file->c_str());
      curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO, settings_.ca_file->c_str());
    }
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, no_proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

    CURLcode rc = curl_easy_perform(curl);

    if (t.redirect_error) return http_redirect_error(current);
    if (t.framing_problem) return http_framing_error(current, *t.framing_problem);
    if (t.stopped) return {};
    if (t.chunk_failed) return http_body_error(current);
    // The scheme was checked above; libcurl refusing the URL itself means
    // the request could not be formed.
    if (rc == CURLE_URL_MALFORMAT) return http_builder_error(&current);
    if (rc != CURLE_OK) {
      return (t.head_done && !t.follow) ? http_body_error(current) : http_request_error(current);
    }
    if (!t.head_done) return http_request_error(current);
    if (!t.follow) return {};

    --redirects_left;
    if (!same_origin(current, *t.next)) strip_sensitive_headers(hop_headers);
    current = std::move(*t.next);
  }
}

}  // namespace vq::updater
