#pragma once
// Channel messages too large to push by script wait here until the page
// pulls them with `plugin:__QUARN_CHANNEL__|fetch`. One queue per process;
// ids come from one counter starting at 0; the lock is held for one insert
// or one removal only.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include "window_shell/headers.h"
#include "bridge/invoke_request.h"

namespace vq::bridge {

using ChannelBody = std::variant<JsonResult, BytesResult>;

inline constexpr std::string_view kChannelIdHeader = "Quarn-Channel-Id";

class ChannelDataQueue {
 public:
  // Returns the data id the page fetches the body with.
  std::uint32_t push(ChannelBody body);
  // Removes and returns the body; nothing when the id is not queued.
  std::optional<ChannelBody> take(std::uint32_t id);
  std::size_t size() const;

 private:
  std::atomic<std::uint32_t> next_id_{0};
  mutable std::mutex mutex_;
  std::map<std::uint32_t, ChannelBody> bodies_;
};

ChannelDataQueue& channel_data_queue();

// The fetch command: the body named by the Quarn-Channel-Id header, or
// "missing channel id header" (missing, unreadable or not a number) or
// "data not found".
InvokeResponse fetch_channel_data(const Headers& headers, ChannelDataQueue& queue);

}  // namespace vq::bridge
