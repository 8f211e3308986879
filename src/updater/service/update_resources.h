#pragma once
// What the page holds by id between the update commands, in the calling
// webview's resource table: the offered update (added by `check`, closed by
// the page) and the verified archive of a `download` (closed by a
// successful `install`).

#include <cstdint>
#include <utility>
#include <vector>

#include "bridge/resources.h"
#include "updater/update.h"

namespace vq::updater::service {

class UpdateResource : public bridge::Resource {
 public:
  explicit UpdateResource(Update update) : update_(std::move(update)) {}
  // Read-only once stored: concurrent downloads each work on a copy.
  const Update& update() const { return update_; }

 private:
  Update update_;
};

class DownloadedBytesResource : public bridge::Resource {
 public:
  explicit DownloadedBytesResource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // Kept until the last holder lets go, so an installation under way keeps
  // its bytes when the page closes the id.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace vq::updater::service
