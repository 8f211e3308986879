#pragma once
// Another local user for the tests: a forked child that drops to `nobody`
// (no supplementary groups) before it does anything. The child runs in a
// copy of a multi-threaded process, so its body keeps to system calls.

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace vq::test {

struct OtherUser {
  uid_t uid;
  gid_t gid;
};

// `nobody`, when this process may switch to it (it runs as root).
inline std::optional<OtherUser> nobody_user() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* pw = ::getpwnam("nobody");
  if (pw == nullptr || pw->pw_uid == 0) return std::nullopt;
  return OtherUser{pw->pw_uid, pw->pw_gid};
}

// Forks a child that becomes `user` and ends with body()'s value (90 when
// the switch fails). Returns the child's pid.
inline pid_t start_as(const OtherUser& user, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0 ||
        ::getuid() != user.uid) {
      ::_exit(90);
    }
    ::_exit(body());
  }
  return pid;
}

// The child's exit status, or -1 when it did not exit normally.
inline int wait_child(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Kills (by its pid) and reaps a child still running when the test leaves
// early, so a failed check never leaves the other user's process behind.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ~ChildGuard() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  // The child's exit status (see wait_child); the guard lets it go.
  int wait() {
    const int status = wait_child(pid_);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

inline int run_as(const OtherUser& user, const std::function<int()>& body) {
  return wait_child(start_as(user, body));
}

}  // namespace vq::test
