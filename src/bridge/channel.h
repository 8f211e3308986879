#pragma once
// A channel: a stream of messages from a command to one page callback, in
// order by index, ended by an end marker carrying the message count.
//
// Small messages are pushed by script; larger ones wait in the data queue
// and the page pulls them with the fetch command, so they can arrive out of
// order and the page orders them by index. Dropping the channel sends the
// end marker, exactly once. Sends may come from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/channel_data_queue.h"
#include "bridge/script_runner.h"

namespace vq::bridge {

// Messages shorter than these are pushed by script.
inline constexpr std::size_t kChannelInlineJsonLimit = 8192;
inline constexpr std::size_t kChannelInlineBytesLimit = 1024;

class Channel {
 public:
  Channel(std::string webview_label, std::uint32_t callback_id, ScriptRunner run,
          ChannelDataQueue& queue = channel_data_queue());
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // `json_text` is the message as JSON text.
  base::Status send_json(std::string json_text);
  base::Status send_bytes(std::vector<std::uint8_t> bytes);

  const std::string& webview_label() const { return webview_label_; }
  std::uint32_t callback_id() const { return callback_id_; }

 private:
  base::Status send(ChannelBody body);

  std::string webview_label_;
  std::uint32_t callback_id_;
  ScriptRunner run_;
  ChannelDataQueue& queue_;
  std::atomic<std::uint32_t> counter_{0};
};

// The scripts, by themselves.
std::string channel_json_script(std::uint32_t callback, std::uint32_t index,
                                std::string_view json_text);
std::string channel_bytes_script(std::uint32_t callback, std::uint32_t index,
                                 std::span<const std::uint8_t> bytes);
std::string channel_fetch_script(std::uint32_t callback, std::uint32_t index,
                                 std::uint32_t data_id);
std::string channel_end_script(std::uint32_t callback, std::uint32_t count);

}  // namespace vq::bridge
