/*
 * One thread publishes a growing byte count while a worker hashes the gap between hashed_ and
 * published_, both guarded by mutex_, until stop() joins it and returns the hasher's state.
 */
#include "updater/background_hasher.h"

#include <span>

namespace vq::updater {

// thread_ is declared last in the class, so everything run() reads is initialised before the
// worker starts.
BackgroundHasher::BackgroundHasher(const std::uint8_t* storage)
    : storage_(storage), thread_([this] { run(); }) {}

BackgroundHasher::~BackgroundHasher() {
  (void)stop();
}

void BackgroundHasher::publish(std::size_t end) {
  {
    std::lock_guard lock(mutex_);
    published_ = end;
  }
  wake_.notify_one();
}

void BackgroundHasher::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || published_ > hashed_; });
    if (published_ > hashed_) {
      const std::size_t from = hashed_;
      const std::size_t to = published_;
      // Hashing runs unlocked so that publish() need not wait for it.
      lock.unlock();
      hasher_.update(std::span<const std::uint8_t>(storage_ + from, to - from));
      lock.lock();
      hashed_ = to;
      continue;
    }
    // Checked only after pending work, so bytes published before stop() are still hashed.
    if (stopping_) return;
  }
}

Blake2b512Hasher BackgroundHasher::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  return hasher_;
}

}  // namespace vq::updater
