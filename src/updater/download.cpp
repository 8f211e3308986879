#include <fmt/format.h>

#include "updater/background_hasher.h"
#include "updater/content_length.h"
#include "updater/download_buffer.h"
#include "updater/http_status.h"
#include "updater/minisign.h"
#include "updater/request_settings.h"
#include "updater/update.h"

namespace vq::updater {

base::Result<std::vector<std::uint8_t>> Update::download(const ChunkCallback& on_chunk,
                                                         const FinishCallback& on_finish) const {
  HeaderMap request_headers = headers;
  if (!request_headers.contains("accept")) {
    (void)request_headers.insert("Accept", "application/octet-stream");
  }
  RequestOptions options{&config, timeout, &proxy, proxy_disabled, &http_client_hook, false};
  auto client = VQ_TRY(make_update_client(options));

  // A prehashed signature covers the digest of the bytes. It is taken while
  // they arrive: on a second thread while the buffer holds still (its room
  // was reserved from the announced length), else on this one.
  const bool prehashed = signature_is_prehashed(signature);
  std::optional<Blake2b512Hasher> hasher;
  std::optional<BackgroundHasher> background;
  if (prehashed) hasher.emplace();

  DownloadBuffer buffer;
  long status = 0;
  std::optional<std::uint64_t> content_length;

  auto sent = client.get(
      download_url, request_headers,
      [&](const ResponseHead& head) {
        status = head.status;
        if (status < 200 || status >= 300) return false;
        if (auto value = head.header("content-length")) {
          content_length = parse_content_length(*value);
        }
        if (content_length) buffer.reserve(*content_length);
        if (prehashed && buffer.capacity() > 0) background.emplace(buffer.data());
        return true;
      },
      [&](std::span<const std::uint8_t> chunk) {
        if (on_chunk) on_chunk(chunk.size(), content_length);
        if (background && buffer.size() + chunk.size() > buffer.capacity()) {
          // The bytes are about to move: hash the rest here.
          hasher = background->stop();  // it has hashed every byte so far
          background.reset();
        }
        buffer.append(chunk);
        if (background) {
          background->publish(buffer.size());
        } else if (hasher) {
          hasher->update(chunk);
        }
        return true;
      });
  if (background) hasher = background->stop();
  background.reset();
  if (!sent) return std::move(sent).error();
  if (status < 200 || status >= 300) {
    return base::make_error(
        fmt::format("`Download request failed with status: {}`", status_text(status)));
  }
  if (on_finish) on_finish();

  std::optional<Blake2b512> digest;
  if (hasher) digest = hasher->finish();
  std::vector<std::uint8_t> bytes = buffer.take();
  VQ_TRY(verify_signature(bytes, signature, config.pubkey, digest ? &*digest : nullptr));
  return bytes;
}

}  // namespace vq::updater
