#pragma once
// A proxy that answers nothing: it records the request line of each client
// (a CONNECT for HTTPS) and refuses it, so a test sees where the engine
// wanted to go without any network.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vq::test {

class RecordingProxy {
 public:
  RecordingProxy() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~RecordingProxy() {
    stop_ = true;
    // Wakes the accept; the descriptor closes only once the thread is done
    // with it.
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  int port() const { return port_; }
  // The value for http_proxy / https_proxy.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> lines() {
    std::lock_guard lock(m_);
    return lines_;
  }
  bool wait_for(const std::string& line, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(
        lock, limit, [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }

 private:
  void serve() {
    while (!stop_) {
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string head;
      char buf[1024];
      while (head.find("\r\n") == std::string::npos) {
        ssize_t n = recv(client, buf, sizeof(buf), 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      const std::string refusal = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      (void)send(client, refusal.data(), refusal.size(), MSG_NOSIGNAL);
      close(client);
      {
        std::lock_guard lock(m_);
        lines_.push_back(head.substr(0, head.find("\r\n")));
      }
      cv_.notify_all();
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

}  // namespace vq::test
