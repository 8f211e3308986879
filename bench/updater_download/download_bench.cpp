// Downloads and verifies one update archive the way the updater does, then
// prints the wall time and the process's peak resident memory.
// Usage: updater_download_bench URL SIGNATURE_FILE PUBLIC_KEY_FILE
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "updater/update.h"

namespace {

// Times a single download() call on an Update filled from the command line, with the signature and
// key files read whole and base64-encoded first. Bad arguments or a bad URL exit with 2, a failed
// download with 1.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s URL SIGNATURE_FILE PUBLIC_KEY_FILE\n", argv[0]);
    return 2;
  }
  auto url = vq::url::Url::parse(argv[1]);
  if (!url) {
    std::fprintf(stderr, "bad URL: %s\n", url.message().c_str());
    return 2;
  }
  vq::updater::Update update;
  update.download_url = std::move(url).value();
  update.signature = vq::base::base64_encode(read_file(argv[2]));
  update.config.pubkey = vq::base::base64_encode(read_file(argv[3]));
  update.proxy_disabled = true;

  std::size_t chunks = 0;
  auto start = std::chrono::steady_clock::now();
  // The progress callback ignores its sizes, so `chunks` counts how often it was called, not
  // bytes.
  auto bytes = update.download([&](std::size_t, std::optional<std::uint64_t>) { ++chunks; }, [] {});
  // Taken before the result is checked, so no printing falls inside the measured time.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!bytes) {
    std::fprintf(stderr, "download failed: %s\n", bytes.message().c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is in KiB, so 51200 prints as 50.0; the peak covers the whole process, not
  // just the download.
  std::printf("seconds=%.3f bytes=%zu chunks=%zu peak_rss_mib=%.1f\n", seconds, bytes->size(),
              chunks, static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
