#pragma once
// How the bare WebKitGTK baselines deliver channel messages, as the bridge's
// channels do: small ones inline in a script (bytes as a JavaScript array),
// large ones kept by the program until the page fetches them over the bare://
// scheme. Main thread only.

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/bare_scheme_answer.h"

namespace vq::bench {

// A byte message as the text of a JavaScript array of numbers.
inline std::string byte_array_json(const std::vector<std::uint8_t>& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

// The page's half: window.__bareFetch(channel, index, dataId) fetches a kept
// message and hands it to window.__bareDeliver(channel, { message, index }),
// which each harness defines.
inline constexpr char kBareFetchScript[] = R"js(
  window.__bareFetch = (id, index, dataId) =>
    fetch('bare://localhost/data', {
      method: 'POST',
      body: 'null',
      headers: { 'Content-Type': 'application/json', 'Quarn-Channel-Id': String(dataId) }
    })
      .then((r) => ((r.headers.get('Content-Type') || '').startsWith('application/json') ? r.json() : r.arrayBuffer()))
      .then((message) => window.__bareDeliver(id, { message, index }))
      .catch(console.error)
)js";

class FetchedMessages {
 public:
  // Keeps `body` and returns the script that has the page fetch it as message
  // `index` of `channel`.
  std::string keep(std::vector<std::uint8_t> body, const char* type, std::uint64_t channel,
                   std::size_t index) {
    const std::uint32_t id = next_id_++;
    kept_[id] = {std::move(body), type};
    return "window.__bareFetch(" + std::to_string(channel) + ", " + std::to_string(index) + ", " +
           std::to_string(id) + ")";
  }

  // Answers a fetch of a kept message (given once), or an empty answer.
  void answer_fetch(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* id = headers ? soup_message_headers_get_one(headers, "Quarn-Channel-Id") : nullptr;
    auto found = id ? kept_.find(static_cast<std::uint32_t>(std::stoul(id))) : kept_.end();
    if (found == kept_.end()) return answer(request, {}, "text/plain");
    auto [body, type] = std::move(found->second);
    kept_.erase(found);
    answer(request, std::move(body), type);
  }

 private:
  std::uint32_t next_id_ = 0;
  std::map<std::uint32_t, std::pair<std::vector<std::uint8_t>, const char*>> kept_;
};

}  // namespace vq::bench
