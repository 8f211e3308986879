#pragma once
// BLAKE2b-512 of a download taken on a second thread while the bytes are
// still arriving, so a prehashed signature costs no time after the last
// chunk. The bytes must stay where they are: the caller publishes how many
// leading bytes of fixed storage are final, and hashing reads only those.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "updater/minisign.h"

namespace vq::updater {

class BackgroundHasher {
 public:
  explicit BackgroundHasher(const std::uint8_t* storage);
  ~BackgroundHasher();
  BackgroundHasher(const BackgroundHasher&) = delete;
  BackgroundHasher& operator=(const BackgroundHasher&) = delete;

  // Bytes [0, end) of the storage are written and will not change.
  void publish(std::size_t end);

  // Waits until every published byte is hashed and stops the thread; the
  // hasher then continues on the caller's thread.
  Blake2b512Hasher stop();

 private:
  void run();

  const std::uint8_t* storage_;
  Blake2b512Hasher hasher_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t published_ = 0;
  std::size_t hashed_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vq::updater
