#pragma once
// Download progress as the page sees it: one compact JSON message per event,
// sent over the channel the page passed in.
//   {"event":"Started","data":{"contentLength":N}}   once, before the first
//                                                      Progress (N or null)
//   {"event":"Progress","data":{"chunkLength":N}}    per received chunk
//   {"event":"Finished"}                               the body has ended,
//                                                      before verification

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vq::updater::service {

std::string started_event(std::optional<std::uint64_t> content_length);
std::string progress_event(std::size_t chunk_length);
std::string finished_event();

// Turns the download's callbacks into event messages. The download calls
// them on one thread, in order; `send` gets each message as it happens.
class DownloadProgress {
 public:
  using Send = std::function<void(std::string message)>;
  explicit DownloadProgress(Send send) : send_(std::move(send)) {}

  void on_chunk(std::size_t chunk_length, std::optional<std::uint64_t> content_length);
  void on_finish();

 private:
  Send send_;
  bool started_ = false;
};

}  // namespace vq::updater::service
