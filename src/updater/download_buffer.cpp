/*
 * Collects a download in one vector and advises the kernel about its storage, once after a
 * successful reserve and again when an append moves it.
 */
#include "updater/download_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <limits>
#include <new>

namespace vq::updater {
namespace {

constexpr std::size_t kHugePageWorthIt = 8u << 20;

}  // namespace

void DownloadBuffer::reserve(std::uint64_t bytes) {
  if (bytes > std::numeric_limits<std::size_t>::max()) return;
  try {
    bytes_.reserve(static_cast<std::size_t>(bytes));
  } catch (const std::exception&) {
    // A length too large to allocate is no error here; append grows the vector instead.
    return;
  }
  advise();
}

void DownloadBuffer::append(std::span<const std::uint8_t> chunk) {
  bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
  // A changed address means the vector reallocated, and the new storage has had no advice yet.
  if (bytes_.data() != advised_) advise();
}

void DownloadBuffer::advise() {
  advised_ = bytes_.data();
#if defined(MADV_HUGEPAGE)
  if (bytes_.capacity() < kHugePageWorthIt) return;
  // Only whole pages inside the allocation; the advice is a hint, so a
  // refusal changes nothing but speed.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto begin = reinterpret_cast<std::uintptr_t>(bytes_.data());
  auto end = begin + bytes_.capacity();
  // Start rounds up and end rounds down, which needs a power-of-two page size. With 4096-byte
  // pages, 0x1010 becomes 0x2000 and 0x801010 becomes 0x801000.
  begin = (begin + page - 1) & ~(page - 1);
  end &= ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace vq::updater
