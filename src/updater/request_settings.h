#pragma once
// The HTTP client settings shared by the check and the download.

#include <optional>

#include "base/result.h"
#include "updater/config.h"
#include "updater/duration.h"
#include "updater/http_client.h"
#include "url/url.h"

namespace vq::updater {

struct RequestOptions {
  const Config* config = nullptr;
  std::optional<Duration> timeout;
  const std::optional<url::Url>* proxy = nullptr;
  bool proxy_disabled = false;
  const HttpClientHook* hook = nullptr;
  bool log_proxy = false;  // the check says which proxy it uses; the download does not
};

// User agent, certificate switches, timeout and proxy precedence, then the
// hook; the client built from them, or the client's error.
base::Result<HttpClient> make_update_client(const RequestOptions& options);

}  // namespace vq::updater
