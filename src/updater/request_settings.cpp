/*
 * Translates RequestOptions into HttpClientSettings and builds the client from them. The hook runs
 * last because it receives the finished settings and its return value replaces them, so it can
 * override any choice made before. config must be non-null; proxy and hook may be null.
 */
#include "updater/request_settings.h"

#include "base/log.h"
#include "updater/log_target.h"

namespace vq::updater {
namespace {

// Proxy credentials stay out of the log.
std::string redacted(const url::Url& url) {
  if (url.password.empty()) return url.href();
  // Masks a copy, since the client still needs the real password.
  url::Url copy = url;
  copy.password = "***";
  return copy.href();
}

}  // namespace

base::Result<HttpClient> make_update_client(const RequestOptions& options) {
  HttpClientSettings settings;
  settings.user_agent = std::string(kUpdaterUserAgent);
  settings.accept_invalid_certs = options.config->dangerous_accept_invalid_certs;
  settings.accept_invalid_hostnames = options.config->dangerous_accept_invalid_hostnames;
  if (options.timeout) settings.timeout = options.timeout->to_chrono();
  // Disabling takes precedence: a proxy that is also given is neither used nor logged.
  if (options.proxy_disabled) {
    if (options.log_proxy) VQ_LOG_DEBUG(kLogTarget, "disabling proxy");
    settings.proxy_disabled = true;
  } else if (options.proxy != nullptr && options.proxy->has_value()) {
    if (options.log_proxy) VQ_LOG_DEBUG(kLogTarget, "using proxy {}", redacted(**options.proxy));
    settings.proxy = **options.proxy;
  }
  if (options.hook != nullptr && *options.hook) settings = (*options.hook)(std::move(settings));
  return HttpClient::build(std::move(settings));
}

}  // namespace vq::updater
