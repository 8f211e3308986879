#pragma once
// An HTTP proxy that stands in for one host: a CONNECT to that host, on any
// port, is tunnelled to a local port (a test's HTTPS server), so the engine
// speaks TLS end to end with the server as if it were the host. Every other
// request is refused. Request lines are recorded.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vq::test {

class TunnelProxy {
 public:
  TunnelProxy(std::string host, int target_port)
      : host_(std::move(host)), target_port_(target_port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 16);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~TunnelProxy() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    std::vector<std::thread> tunnels;
    {
      std::lock_guard lock(m_);
      tunnels.swap(tunnels_);
    }
    for (auto& t : tunnels) t.join();
    close(fd_);
  }
  TunnelProxy(const TunnelProxy&) = delete;
  TunnelProxy& operator=(const TunnelProxy&) = delete;

  // The value for https_proxy.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> lines() {
    std::lock_guard lock(m_);
    return lines_;
  }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
  }

  void accept_loop() {
    while (!stop_) {
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::lock_guard lock(m_);
      tunnels_.emplace_back([this, client] { serve(client); });
    }
  }

  void serve(int client) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
      ssize_t n = recv(client, buf, sizeof(buf), 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard lock(m_);
      lines_.push_back(line);
    }
    int target = -1;
    if (line.rfind("CONNECT " + host_ + ":", 0) == 0) {
      target = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr = loopback(target_port_);
      if (connect(target, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(target);
        target = -1;
      }
    }
    if (target < 0) {
      send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      close(client);
      return;
    }
    send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    // Bytes after the request head belong to the tunnel.
    const std::size_t body = head.find("\r\n\r\n") + 4;
    if (body < head.size()) send_all(target, head.substr(body));
    pump(client, target);
    close(target);
    close(client);
  }

  // Copies both ways until either side closes or the proxy stops.
  void pump(int a, int b) {
    char buf[16384];
    while (!stop_) {
      pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (poll(fds, 2, 100) < 0) return;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          ssize_t n = recv(fds[i].fd, buf, sizeof(buf), 0);
          if (n <= 0) return;
          if (!send_all(fds[1 - i].fd, std::string(buf, static_cast<size_t>(n)))) return;
        }
      }
    }
  }

  static bool send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  const std::string host_;
  const int target_port_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<std::string> lines_;
  std::vector<std::thread> tunnels_;
  std::thread acceptor_;
};

}  // namespace vq::test
