#pragma once
// The benchmarks' local page server listens on 127.0.0.1:3000, the origin the
// permission table grants.

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace vq::bench {

// Binds `server` and serves it on `thread`; false when the port is taken.
// SO_REUSEADDR, not httplib's default SO_REUSEPORT: another listener on the
// port must make the bind fail rather than share the port's connections, and
// every server of the benchmarks must set the same option or the connections
// one leaves in TIME_WAIT block the next.
inline bool listen_on_bench_port(httplib::Server& server, std::thread& thread) {
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (!server.bind_to_port("127.0.0.1", 3000)) return false;
  thread = std::thread([&server] { server.listen_after_bind(); });
  return true;
}

// Stops a server that listen_on_bench_port started (once it runs).
inline void stop_bench_server(httplib::Server& server, std::thread& thread) {
  if (!thread.joinable()) return;
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server.stop();
  thread.join();
}

}  // namespace vq::bench
