/*
 * Formats download events as JSON text and passes them to the stored sender; one flag makes the
 * first chunk send Started before its own Progress.
 */
#include "updater/service/download_event.h"

#include <fmt/format.h>

namespace vq::updater::service {

std::string started_event(std::optional<std::uint64_t> content_length) {
  // fmt turns doubled braces into literal ones, so only the inner {} takes a value.
  return fmt::format(R"({{"event":"Started","data":{{"contentLength":{}}}}})",
                     content_length ? std::to_string(*content_length) : "null");
}

std::string progress_event(std::size_t chunk_length) {
  return fmt::format(R"({{"event":"Progress","data":{{"chunkLength":{}}}}})", chunk_length);
}

std::string finished_event() {
  return R"({"event":"Finished"})";
}

void DownloadProgress::on_chunk(std::size_t chunk_length,
                                std::optional<std::uint64_t> content_length) {
  if (!started_) {
    started_ = true;
    send_(started_event(content_length));
  }
  send_(progress_event(chunk_length));
}

void DownloadProgress::on_finish() {
  // A body without chunks sends Finished alone, as Started waits for a chunk.
  send_(finished_event());
}

}  // namespace vq::updater::service
