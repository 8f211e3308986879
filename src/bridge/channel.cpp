/*
 * Numbers the messages of one stream and hands each to a page callback, either inside a script or
 * by way of the data queue. Both public sends wrap their payload in a ChannelBody and meet in
 * send, which takes an index and then picks the route by kind and size. The destructor reads the
 * same counter for the end marker.
 */
#include "bridge/channel.h"

#include <fmt/format.h>

#include "bridge/callback_script.h"

namespace vq::bridge {

std::string channel_json_script(std::uint32_t callback, std::uint32_t index,
                                std::string_view json_text) {
  return fmt::format("window.__QUARN_INTERNALS__.runCallback({}, {{ message: {}, index: {} }})",
                     callback, json_text, index);
}

std::string channel_bytes_script(std::uint32_t callback, std::uint32_t index,
                                 std::span<const std::uint8_t> bytes) {
  // Bytes 1 and 2 become `new Uint8Array([1,2]).buffer`, so the callback gets an ArrayBuffer, not
  // an array of numbers.
  return fmt::format(
      "window.__QUARN_INTERNALS__.runCallback({}, {{ message: new Uint8Array({}).buffer, index: {} "
      "}})",
      callback, byte_array_json(bytes), index);
}

std::string channel_fetch_script(std::uint32_t callback, std::uint32_t index,
                                 std::uint32_t data_id) {
  return fmt::format(
      "window.__QUARN_INTERNALS__.invoke('plugin:__QUARN_CHANNEL__|fetch', null, {{ headers: {{ "
      "'Quarn-Channel-Id': '{}' }} }}).then((r) => window.__QUARN_INTERNALS__.runCallback({}, {{ "
      "message: r, index: {} }})).catch(console.error)",
      data_id, callback, index);
}

std::string channel_end_script(std::uint32_t callback, std::uint32_t count) {
  // After messages 0, 1 and 2 the marker carries 3, one past the last index, which tells the page
  // how many to wait for.
  return fmt::format("window.__QUARN_INTERNALS__.runCallback({}, {{ end: true, index: {} }})",
                     callback, count);
}

Channel::Channel(std::string webview_label, std::uint32_t callback_id, ScriptRunner run,
                 ChannelDataQueue& queue)
    : webview_label_(std::move(webview_label)),
      callback_id_(callback_id),
      run_(std::move(run)),
      queue_(queue) {}

Channel::~Channel() {
  // The page may be gone already; then there is nobody to tell.
  if (run_) (void)run_(webview_label_, channel_end_script(callback_id_, counter_.load()));
}

base::Status Channel::send_json(std::string json_text) {
  return send(JsonResult{std::move(json_text)});
}

base::Status Channel::send_bytes(std::vector<std::uint8_t> bytes) {
  return send(BytesResult{std::move(bytes)});
}

base::Status Channel::send(ChannelBody body) {
  // Taken before the route is chosen, so inline and fetched messages share one numbering. A failed
  // send still uses up its index.
  const std::uint32_t index = counter_.fetch_add(1);
  // The limit is exclusive: 8191 bytes go inline, 8192 go to the queue.
  if (auto* json = std::get_if<JsonResult>(&body);
      json && json->text.size() < kChannelInlineJsonLimit) {
    return run_(webview_label_, channel_json_script(callback_id_, index, json->text));
  }
  if (auto* bytes = std::get_if<BytesResult>(&body);
      bytes && bytes->bytes.size() < kChannelInlineBytesLimit) {
    return run_(webview_label_, channel_bytes_script(callback_id_, index, bytes->bytes));
  }
  // Queued before the script runs, since the script needs the id and the page may fetch at once.
  const std::uint32_t data_id = queue_.push(std::move(body));
  auto status = run_(webview_label_, channel_fetch_script(callback_id_, index, data_id));
  // Nobody will fetch data whose script never ran.
  if (!status) (void)queue_.take(data_id);
  return status;
}

}  // namespace vq::bridge
