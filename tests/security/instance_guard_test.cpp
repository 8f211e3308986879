// The single-instance guard of the real program against another local user
// (a child switched to `nobody`): the user can neither make the running
// program act on a forged launch, nor, by taking the socket's path in /tmp
// first, receive the arguments of the user's next launch.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/test_http_server.h"
#include "e2e/child_process.h"
#include "security/other_user.h"
#include "security/program_page.h"
#include "single_instance/message.h"
#include "support/engine_support.h"
#include "support/program_home.h"

// Xlib defines `Status` as a macro: after every project header.
#include "support/focus_holder.h"
#include "support/program_close.h"

namespace vq::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

sockaddr_un socket_address() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, kProgramSocket, sizeof addr.sun_path - 1);
  return addr;
}

// A pipe whose ends close with it.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  int read_end() const { return fds[0]; }
  int write_end() const { return fds[1]; }
};

bool wait_readable(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

// The page reports what the deep-link path delivers to it, and its launch
// URLs once it listens.
constexpr const char kListeningPage[] = R"js(
  const handler = I.transformCallback((e) => report('event', e.payload))
  await I.invoke('plugin:event|listen', { event: 'deep-link://new-url', target: { kind: 'Any' }, handler })
  report('ready', await outcome(I.invoke('plugin:deep-link|get_current')))
)js";

class InstanceGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    VQ_REQUIRE_DISPLAY();
    auto user = nobody_user();
    if (!user) GTEST_SKIP() << "needs root and the user `nobody` to act as another user";
    other_ = *user;
    ASSERT_TRUE(probe_.ok());
    ASSERT_GT(server_.port(), 0) << "port 3000 is taken";
    server_.page("/", program_page(kListeningPage));
    server_.start();
    // A socket left by a killed run; no program runs beside this test.
    ::unlink(kProgramSocket);
  }
  void TearDown() override { ::unlink(kProgramSocket); }

  Env env() const { return home_.env("http://localhost:3000/"); }

  std::vector<json> events() const {
    std::vector<json> out;
    for (const auto& r : server_.requests()) {
      if (r.path == "/report/event") out.push_back(json::parse(r.body, nullptr, false));
    }
    return out;
  }

  OtherUser other_{};
  XProbe probe_;
  TestHttpServer server_{3000};
  ProgramHome home_;
};

// What the other user's client got to do: 0 the message was sent, 2 the
// socket file refused the connection, 3 another connect failure, 4 the send
// failed otherwise.
int send_as_client(const std::string& message) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 3;
  sockaddr_un addr = socket_address();
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return errno == EACCES ? 2 : 3;
  }
  const ssize_t n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  // The guard may drop us before the bytes go: that is a refusal too.
  const bool sent =
      n == static_cast<ssize_t>(message.size()) || errno == EPIPE || errno == ECONNRESET;
  ::close(fd);
  return sent ? 0 : 4;
}

TEST_F(InstanceGuard, AnotherUserCannotMakeTheRunningProgramActOnAForgedLaunch) {
  ChildProcess first({VQ_VELQUIN_BIN}, env());
  ASSERT_TRUE(first.started());
  auto ready = server_.wait_for("/report/ready", 20s);
  ASSERT_TRUE(ready) << first.stderr_text();
  EXPECT_EQ(json::parse(ready->body), json({{"ok", nullptr}}));
  auto window = probe_.wait_for_window(first.pid(), 20s);
  ASSERT_TRUE(window);

  struct stat st {};
  ASSERT_EQ(::lstat(kProgramSocket, &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Both launches below carry an opened URL, which the page hears of when
  // the guard acts on a launch.
  const std::string forged = single_instance::encode_instance_message(
      "/tmp", {"velquin", "velquin://open/item?id=forged"});
  // The file's mode keeps the other user out...
  EXPECT_EQ(run_as(other_, [&] { return send_as_client(forged); }), 2);
  // ...and without it the guard's own check does: the connection succeeds,
  // the message is dropped, and the program neither hears of it nor comes to
  // the front.
  ASSERT_EQ(::chmod(kProgramSocket, 0666), 0);
  FocusHolder holder;
  ASSERT_TRUE(holder.take(5s)) << "the X server here cannot move the focus";
  EXPECT_EQ(run_as(other_, [&] { return send_as_client(forged); }), 0);
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(holder.holds()) << "main took the focus for another user's launch";
  EXPECT_TRUE(events().empty());

  // The user's own launch still goes through the same guard.
  ChildProcess second({VQ_VELQUIN_BIN, "velquin://open/item?id=genuine"}, env());
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait(20s), 0) << second.stderr_text();
  ASSERT_TRUE(server_.wait_for("/report/event", 20s)) << first.stderr_text();
  EXPECT_TRUE(holder.wait_for_focus_in(*window, 10s)) << "main did not take the focus";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(events(), std::vector<json>{json::parse(R"(["velquin://open/item?id=genuine"])")});
  close_program(probe_, first);
}

// Listens on the program's socket path as the other user until `stop` is
// readable, then writes the number of connections and of bytes received to
// `result`. System calls only (see other_user.h).
int squat(int ready, int stop, int result) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = socket_address();
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(kProgramSocket, 0777) != 0 || ::listen(fd, 16) != 0) {
    return 1;
  }
  if (::write(ready, "r", 1) != 1) return 1;
  long counts[2] = {0, 0};  // connections, bytes
  for (;;) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (waits[1].revents != 0) break;
    const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    ++counts[0];
    char buffer[4096];
    pollfd in{conn, POLLIN, 0};
    while (::poll(&in, 1, 2000) == 1) {
      const ssize_t n = ::read(conn, buffer, sizeof buffer);
      if (n <= 0) break;
      counts[1] += n;
    }
    ::close(conn);
  }
  return ::write(result, counts, sizeof counts) == static_cast<ssize_t>(sizeof counts) ? 0 : 1;
}

TEST_F(InstanceGuard, AnotherUsersSocketAtThePathGetsNoArgumentsAndIsLeftAlone) {
  Pipe ready, stop, result;
  const pid_t squatter = start_as(
      other_, [&] { return squat(ready.write_end(), stop.read_end(), result.write_end()); });
  ASSERT_GT(squatter, 0);
  ChildGuard squatter_guard(squatter);
  ASSERT_TRUE(wait_readable(ready.read_end(), 10s)) << "the other user could not take the path";
  struct stat st {};
  ASSERT_EQ(::lstat(kProgramSocket, &st), 0);
  ASSERT_EQ(st.st_uid, other_.uid);

  // The user's launch meets the other user's listener: it keeps its
  // arguments and starts as a program of its own.
  ChildProcess program({VQ_VELQUIN_BIN, "velquin://open/item?id=secret"}, env());
  ASSERT_TRUE(program.started());
  auto ready_report = server_.wait_for("/report/ready", 20s);
  ASSERT_TRUE(ready_report) << program.stderr_text();
  EXPECT_EQ(json::parse(ready_report->body),
            json::parse(R"({"ok": ["velquin://open/item?id=secret"]})"));
  EXPECT_FALSE(program.exited()) << "the launch handed over and left";
  close_program(probe_, program);

  ASSERT_EQ(::write(stop.write_end(), "s", 1), 1);
  long counts[2] = {-1, -1};
  ASSERT_TRUE(wait_readable(result.read_end(), 10s));
  ASSERT_EQ(::read(result.read_end(), counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
  EXPECT_EQ(squatter_guard.wait(), 0);
  // The launcher tries before the engine loads, the program's guard once more.
  EXPECT_EQ(counts[0], 2) << "the launch did not try the socket from both places";
  EXPECT_EQ(counts[1], 0) << "the other user received bytes of the launch";
  // The program removed nothing it had not made.
  ASSERT_EQ(::lstat(kProgramSocket, &st), 0) << "the other user's socket was deleted";
  EXPECT_EQ(st.st_uid, other_.uid);
}

}  // namespace
}  // namespace vq::test
