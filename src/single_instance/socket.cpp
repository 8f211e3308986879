/*
 * Carries one launch message over a Unix stream socket from a new launch to the instance that
 * listens. The sender connects, checks the peer's user, writes the bytes and closes; that close
 * marks the end of the message. The listener handles one connection at a time on the thread that
 * calls `serve`, while a pipe lets `stop` interrupt its waits from another thread. A connection
 * that fails is reported and dropped, and the loop goes on.
 */
#include "single_instance/socket.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os_error.h"

namespace vq::single_instance {
namespace {

// Exactly 1 MiB is still accepted; the first byte beyond it drops the connection.
constexpr size_t kMaxMessage = 1 << 20;

// Owns one descriptor and closes it on every way out of a scope; release() gives up that
// ownership.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool make_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // One byte must stay free for the terminating zero: with the 108 bytes of `sun_path` on Linux, a
  // path may have at most 107.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// The user id of the process at the other end of a connected socket.
bool peer_uid(int fd, uid_t& uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  uid = cred.uid;
  return true;
}

// send may take only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a closed
// peer into an EPIPE error instead of a SIGPIPE that would end the process.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

NotifyResult notify_running_instance(const std::string& path, std::string_view message) {
  sockaddr_un addr;
  if (!make_address(path, addr)) return {NotifyOutcome::kFailed, base::os_error_text(ENAMETOOLONG)};
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return {NotifyOutcome::kFailed, base::os_error_text(errno)};
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    // ECONNREFUSED is what a socket file left behind by an ended process gives. The service
    // unlinks the path and binds it anew only after this outcome.
    if (err == ENOENT || err == ECONNREFUSED) {
      return {NotifyOutcome::kNoListener, base::os_error_text(err)};
    }
    return {NotifyOutcome::kFailed, base::os_error_text(err)};
  }
  // /tmp is shared: never hand our arguments to another user's listener.
  uid_t uid;
  if (!peer_uid(fd.get(), uid)) return {NotifyOutcome::kFailed, base::os_error_text(errno)};
  if (uid != ::geteuid()) {
    return {NotifyOutcome::kFailed,
            fmt::format("the socket {} belongs to another user (uid {})", path, uid)};
  }
  // Success means the kernel took all the bytes. No answer is awaited, so it does not show that
  // the listener accepted the message.
  if (!write_all(fd.get(), message)) return {NotifyOutcome::kFailed, base::os_error_text(errno)};
  return {NotifyOutcome::kDelivered, {}};
}

base::Result<std::unique_ptr<InstanceListener>> InstanceListener::bind(const std::string& path) {
  sockaddr_un addr;
  if (!make_address(path, addr)) return base::make_error(base::os_error_text(ENAMETOOLONG));
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return base::make_error(base::os_error_text(errno));
  // The mode of a socket file follows the umask at bind(); tighten it before
  // anyone can connect (listen comes after the chmod).
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return base::make_error(base::os_error_text(errno));
  }
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 16) != 0) {
    // Saved first, because unlink may change errno.
    const int err = errno;
    ::unlink(path.c_str());
    return base::make_error(base::os_error_text(err));
  }
  int pipe_fds[2];
  // The write end does not block, so `stop` returns at once even if the pipe is full.
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return base::make_error(base::os_error_text(err));
  }
  return std::unique_ptr<InstanceListener>(
      new InstanceListener(fd.release(), pipe_fds[0], pipe_fds[1]));
}

InstanceListener::InstanceListener(int fd, int wake_read, int wake_write)
    : fd_(fd), wake_read_(wake_read), wake_write_(wake_write) {}

InstanceListener::~InstanceListener() {
  ::close(fd_);
  ::close(wake_read_);
  ::close(wake_write_);
}

// The flag is set before the byte is written, so a `serve` woken by the pipe already sees it. The
// byte is never read back: the pipe stays readable and every later poll returns at once too.
void InstanceListener::stop() {
  stopping_ = true;
  const char byte = 1;
  (void)!::write(wake_write_, &byte, 1);
}

void InstanceListener::serve(const std::function<void(InstanceMessage)>& on_message,
                             const std::function<void(const std::string&)>& on_error,
                             std::chrono::milliseconds read_timeout) {
  while (!stopping_) {
    pollfd waits[2] = {{fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      on_error(base::os_error_text(errno));
      continue;
    }
    if (stopping_ || (waits[1].revents & POLLIN)) break;
    Fd conn(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (conn.get() < 0) {
      if (errno != EINTR && errno != EAGAIN) on_error(base::os_error_text(errno));
      continue;
    }
    uid_t uid;
    if (!peer_uid(conn.get(), uid)) {
      on_error(base::os_error_text(errno));
      continue;
    }
    if (uid != ::geteuid()) {
      on_error(fmt::format("connection from another user (uid {}) refused", uid));
      continue;
    }
    // Read to the end, bounded in time and size so one client cannot hold
    // the guard.
    std::string data;
    // One deadline covers the whole message; a timeout per read would let a client that sends
    // single bytes go on far longer.
    const auto deadline = std::chrono::steady_clock::now() + read_timeout;
    std::string failure;
    char buffer[8192];
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The rest is cut to whole milliseconds, so less than 1 ms left already counts as timed out.
      if (left.count() <= 0) {
        failure = "timed out reading the message";
        break;
      }
      pollfd p[2] = {{conn.get(), POLLIN, 0}, {wake_read_, POLLIN, 0}};
      int ready = ::poll(p, 2, static_cast<int>(left.count()));
      if (ready < 0) {
        if (errno == EINTR) continue;
        failure = base::os_error_text(errno);
        break;
      }
      // Stopping gives up a half-read message without reporting it.
      if (p[1].revents & POLLIN) return;
      if (ready == 0) continue;
      ssize_t n = ::read(conn.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        failure = base::os_error_text(errno);
        break;
      }
      // The peer has closed its end, so the message is complete.
      if (n == 0) break;
      data.append(buffer, static_cast<size_t>(n));
      if (data.size() > kMaxMessage) {
        failure = "message too long";
        break;
      }
    }
    if (!failure.empty()) {
      on_error(failure);
      continue;
    }
    auto message = parse_instance_message(data);
    if (!message) {
      on_error("stream did not contain valid UTF-8");
      continue;
    }
    on_message(std::move(*message));
  }
}

}  // namespace vq::single_instance
