#pragma once
// The in-memory buffer of a download. Archives run to hundreds of MiB, and
// faulting that much fresh memory in 4 KiB pages costs more than receiving
// it, so large buffers ask the kernel for transparent huge pages.

#include <cstdint>
#include <span>
#include <vector>

namespace vq::updater {

class DownloadBuffer {
 public:
  // Reserves room for an announced length; a length that cannot be held is
  // ignored and the buffer grows as bytes arrive instead.
  void reserve(std::uint64_t bytes);
  void append(std::span<const std::uint8_t> chunk);
  std::vector<std::uint8_t> take() { return std::move(bytes_); }
  std::size_t size() const { return bytes_.size(); }
  std::size_t capacity() const { return bytes_.capacity(); }
  // Stays put until an append goes beyond the capacity.
  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  void advise();
  std::vector<std::uint8_t> bytes_;
  const std::uint8_t* advised_ = nullptr;  // storage already advised
};

}  // namespace vq::updater
