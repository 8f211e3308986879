#include "bridge/channel_data_queue.h"

#include "bridge/decimal.h"

namespace vq::bridge {

std::uint32_t ChannelDataQueue::push(ChannelBody body) {
  std::lock_guard lock(mutex_);
  // The counter wraps after 2^32 sends; skip ids whose data is still unread.
  std::uint32_t id = next_id_.fetch_add(1);
  while (!bodies_.try_emplace(id, std::move(body)).second) id = next_id_.fetch_add(1);
  return id;
}

std::optional<ChannelBody> ChannelDataQueue::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto node = bodies_.extract(id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

std::size_t ChannelDataQueue::size() const {
  std::lock_guard lock(mutex_);
  return bodies_.size();
}

ChannelDataQueue& channel_data_queue() {
  // Never destroyed: commands on the worker pool may still send while the
  // process ends, and the pool's threads end with the process, after static
  // objects are gone.
  static ChannelDataQueue* const queue = new ChannelDataQueue;
  return *queue;
}

InvokeResponse fetch_channel_data(const Headers& headers, ChannelDataQueue& queue) {
  auto value = headers.get(kChannelIdHeader);
  std::optional<std::uint32_t> id;
  if (value && is_visible_ascii(*value)) id = parse_u32_decimal(*value);
  if (!id) return error_response("missing channel id header");
  auto body = queue.take(*id);
  if (!body) return error_response("data not found");
  if (auto* json = std::get_if<JsonResult>(&*body)) return std::move(*json);
  return std::move(std::get<BytesResult>(*body));
}

}  // namespace vq::bridge
