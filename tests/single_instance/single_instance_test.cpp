// The instance socket: message format, hand-over between two processes of the
// same user, and the refusals that keep other users out.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/temp_dir.h"
#include "single_instance/message.h"
#include "single_instance/socket.h"

namespace vq::single_instance {
namespace {

namespace fs = std::filesystem;

// Exercises the instance socket from the bytes of a message up to two users on one machine. The
// first tests call the encoder and parser directly. The socket tests bind a listener in a
// temporary directory, hand it to Serving, which runs it on a thread, and send with
// notify_running_instance or a raw client. A sender's result and the listener's callbacks arrive
// independently, so tests wait on Serving before reading what it collected. The last two tests
// fork a child that becomes `nobody`, once as the client and once as the listener, and are skipped
// without root.
TEST(SingleInstanceMessage, SocketPathReplacesDotsAndHyphens) {
  EXPECT_EQ(single_instance::single_instance_socket_path("app.velquin.desktop"),
            "/tmp/app_velquin_desktop_si.sock");
  EXPECT_EQ(single_instance::single_instance_socket_path("a-b.c"), "/tmp/a_b_c_si.sock");
}

// A message is the directory, two NUL bytes, then the arguments separated by single NULs. Only the
// first double NUL divides the parts: "/d\0\0a\0\0b" gives "/d" and {"a", "", "b"}. Text without
// one is accepted but yields an empty directory and one empty argument.
TEST(SingleInstanceMessage, ParsesWhatTheSenderWrites) {
  using S = std::string;
  struct Case {
    S bytes;
    S directory;
    std::vector<S> arguments;
  };
  // The literals contain NULs, so their lengths are passed explicitly; without them the string
  // would end at the first NUL. The last case shows that an empty argument list does not survive
  // the trip: it comes back as one empty argument.
  const Case cases[] = {
      {single_instance::encode_instance_message(
           "/home/u", {"/usr/bin/velquin", "velquin://auth/callback?code=1"}),
       "/home/u",
       {"/usr/bin/velquin", "velquin://auth/callback?code=1"}},
      {S("/d\0\0", 4), "/d", {""}},
      {S("no separator"), "", {""}},
      {S("/d\0\0a\0\0b", 8), "/d", {"a", "", "b"}},
      {S("\0\0x", 3), "", {"x"}},
      {S("/d\0\0a\0", 6), "/d", {"a", ""}},
      {single_instance::encode_instance_message("", {}), "", {""}},
  };
  for (const auto& c : cases) {
    auto m = single_instance::parse_instance_message(c.bytes);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->working_directory, c.directory);
    EXPECT_EQ(m->arguments, c.arguments);
  }
}

TEST(SingleInstanceMessage, RefusesBytesThatAreNotUtf8AndSenderRepairsThem) {
  EXPECT_FALSE(single_instance::parse_instance_message(std::string("/d\0\0\xff", 5)).has_value());
  // An overlong encoding of "/", which UTF-8 forbids. It has no separator either, so the encoding
  // error takes precedence over the lenient handling of such text.
  EXPECT_FALSE(single_instance::parse_instance_message("\xc0\xaf").has_value());
  const std::string sent = single_instance::encode_instance_message("/d", {"bad\xff"});
  auto m = single_instance::parse_instance_message(sent);
  ASSERT_TRUE(m.has_value());
  // The sender replaces the bad byte with U+FFFD, which is EF BF BD in UTF-8, so its own messages
  // always pass the parser's check.
  EXPECT_EQ(m->arguments, std::vector<std::string>{"bad\xef\xbf\xbd"});
}

// A listener serving on its own thread, collecting what it receives.
class Serving {
 public:
  explicit Serving(std::unique_ptr<single_instance::InstanceListener> l,
                   std::chrono::milliseconds timeout = std::chrono::seconds(3))
      : listener_(std::move(l)) {
    // Started in the constructor's body, not in the initializer list: thread_ is declared before
    // the mutex and the vectors, and the callbacks must not run before those exist.
    thread_ = std::thread([this, timeout] {
      listener_->serve(
          [this](single_instance::InstanceMessage m) {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(m));
            changed_.notify_all();
          },
          [this](const std::string& e) {
            std::lock_guard lock(mutex_);
            errors_.push_back(e);
            changed_.notify_all();
          },
          timeout);
    });
  }
  // serve() has to return before the join can finish, so stop() comes first. After the join no
  // callback can touch the members being destroyed.
  ~Serving() {
    listener_->stop();
    thread_.join();
  }
  // The counts are totals since construction and are lower bounds, so something that arrived
  // before the call counts too. Returns false after 20 seconds.
  bool wait_for(size_t messages, size_t errors) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      return messages_.size() >= messages && errors_.size() >= errors;
    });
  }
  // Returns a copy made under the lock, since the serving thread may still be appending.
  std::vector<single_instance::InstanceMessage> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  std::unique_ptr<single_instance::InstanceListener> listener_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<single_instance::InstanceMessage> messages_;
  std::vector<std::string> errors_;
};

class SingleInstanceSocket : public ::testing::Test {
 protected:
  void SetUp() override { path_ = (temp_.path() / "s.sock").string(); }

  // Connects without sending anything, for tests that need a client the normal sender would not
  // imitate. The caller closes the descriptor.
  int connect_raw() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path_.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }

  test::TempDir temp_{"vq-si"};
  // Initialized from temp_, so it must stay declared after it.
  const fs::path dir_ = temp_.path();
  std::string path_;
};

TEST_F(SingleInstanceSocket, NoFileMeansNoListener) {
  EXPECT_EQ(single_instance::notify_running_instance(path_, "x").outcome,
            single_instance::NotifyOutcome::kNoListener);
}

TEST_F(SingleInstanceSocket, StaleFileIsRefusedThenReplaced) {
  {
    auto stale = single_instance::InstanceListener::bind(path_);
    ASSERT_TRUE(stale.ok()) << stale.message();
  }  // closed without removing the file, as after a crash
  ASSERT_TRUE(fs::exists(path_));
  // The file exists but nobody listens behind it. The sender reports this just like a missing
  // file, so a launch after a crash is not mistaken for a second instance.
  EXPECT_EQ(single_instance::notify_running_instance(path_, "x").outcome,
            single_instance::NotifyOutcome::kNoListener);
  // A Unix socket cannot be bound to a path that already exists, so the stale file goes first.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  auto fresh = single_instance::InstanceListener::bind(path_);
  ASSERT_TRUE(fresh.ok()) << fresh.message();
}

TEST_F(SingleInstanceSocket, SocketFileIsPrivateToTheUser) {
  auto listener = single_instance::InstanceListener::bind(path_);
  ASSERT_TRUE(listener.ok());
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SingleInstanceSocket, DeliversMessagesOneAfterAnother) {
  auto listener = single_instance::InstanceListener::bind(path_);
  ASSERT_TRUE(listener.ok());
  // Ownership of the listener moves into Serving, which stops it when the test's scope ends.
  Serving serving(std::move(listener).value());
  for (int i = 0; i < 3; ++i) {
    const auto r = single_instance::notify_running_instance(
        path_,
        single_instance::encode_instance_message("/w", {"velquin", "arg" + std::to_string(i)}));
    ASSERT_EQ(r.outcome, single_instance::NotifyOutcome::kDelivered) << r.error;
  }
  // kDelivered is the sender's view only; the callback may still be pending on the serving thread.
  ASSERT_TRUE(serving.wait_for(3, 0));
  auto messages = serving.messages();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(messages[i].working_directory, "/w");
    EXPECT_EQ(messages[i].arguments,
              (std::vector<std::string>{"velquin", "arg" + std::to_string(i)}));
  }
}

TEST_F(SingleInstanceSocket, BadMessageIsDroppedAndTheLoopGoesOn) {
  auto listener = single_instance::InstanceListener::bind(path_);
  ASSERT_TRUE(listener.ok());
  Serving serving(std::move(listener).value());
  // The sender passes raw bytes on unchecked, so even this message counts as delivered. Only the
  // listener finds the bad byte.
  ASSERT_EQ(single_instance::notify_running_instance(path_, std::string("/w\0\0\xfe", 5)).outcome,
            single_instance::NotifyOutcome::kDelivered);
  ASSERT_TRUE(serving.wait_for(0, 1));
  EXPECT_EQ(serving.errors()[0], "stream did not contain valid UTF-8");
  ASSERT_EQ(single_instance::notify_running_instance(
                path_, single_instance::encode_instance_message("/w", {"ok"}))
                .outcome,
            single_instance::NotifyOutcome::kDelivered);
  // Both totals are asked for: the earlier error still counts, and the new message shows that the
  // loop survived it.
  ASSERT_TRUE(serving.wait_for(1, 1));
  EXPECT_EQ(serving.messages()[0].arguments, std::vector<std::string>{"ok"});
}

TEST_F(SingleInstanceSocket, ClientThatNeverClosesIsCutOff) {
  auto listener = single_instance::InstanceListener::bind(path_);
  ASSERT_TRUE(listener.ok());
  // Shortened from the default of three seconds so that the cut-off comes quickly.
  Serving serving(std::move(listener).value(), std::chrono::milliseconds(300));
  int silent = connect_raw();
  ASSERT_GE(silent, 0);
  // Two bytes and then silence. The format carries no length, so the listener cannot tell that
  // nothing more will come. The descriptor stays open until the checks are done, which leaves the
  // timeout as the only way out.
  ASSERT_EQ(::write(silent, "/w", 2), 2);
  // The next launch still gets through once the silent one is cut.
  ASSERT_EQ(single_instance::notify_running_instance(
                path_, single_instance::encode_instance_message("/w", {"next"}))
                .outcome,
            single_instance::NotifyOutcome::kDelivered);
  ASSERT_TRUE(serving.wait_for(1, 1));
  EXPECT_EQ(serving.errors()[0], "timed out reading the message");
  EXPECT_EQ(serving.messages()[0].arguments, std::vector<std::string>{"next"});
  ::close(silent);
}

// Runs `body` in a child process that has switched to the user `nobody`;
// returns the child's exit status.
int as_nobody(const std::function<int()>& body) {
  passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group changes first, because after setuid the process no longer has the right to change
    // it. The child leaves through _exit so that it does not run the parent's exit handlers or the
    // rest of the test.
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Negative values cannot be exit statuses: -1 means there is no such user, -2 that the child was
  // ended by a signal. 90 means the switch failed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST_F(SingleInstanceSocket, ConnectionFromAnotherUserIsDropped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch a child to another user";
  auto listener = single_instance::InstanceListener::bind(path_);
  ASSERT_TRUE(listener.ok());
  // The file mode alone would keep `nobody` out; open it up to show that the
  // peer check holds on its own.
  ASSERT_EQ(::chmod(path_.c_str(), 0777), 0);
  // Connecting also needs search permission on the directory that holds the socket.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  Serving serving(std::move(listener).value());
  const std::string path = path_;
  // A raw client: the guard's own sender would refuse to talk to another
  // user's listener before writing anything.
  const int status = as_nobody([&] {
    // The body's result tells the failures apart: 2 when connecting failed, 1 when the send failed
    // for an unexpected reason, 0 otherwise.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 2;
    const std::string message = single_instance::encode_instance_message("/x", {"evil"});
    // The listener may already have dropped us: a refused write is fine too.
    const ssize_t n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    // errno is looked at only after a short or failed send. MSG_NOSIGNAL turns a closed connection
    // into EPIPE; a SIGPIPE would end the child and show up as -2.
    return n == static_cast<ssize_t>(message.size()) || errno == EPIPE || errno == ECONNRESET ? 0
                                                                                              : 1;
  });
  ASSERT_EQ(status, 0) << "the connection itself succeeds; the listener must drop it";
  ASSERT_TRUE(serving.wait_for(0, 1));
  EXPECT_NE(serving.errors()[0].find("another user"), std::string::npos);
  // Read after the error has arrived, so the connection has been dealt with by now and an empty
  // list means something.
  EXPECT_TRUE(serving.messages().empty());
}

TEST_F(SingleInstanceSocket, NeverNotifiesAListenerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch a child to another user";
  // The child must create its socket file here as `nobody`, which takes write permission on the
  // directory.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  // `ready` tells the parent that the child is listening; `done` tells the child that the attempt
  // is over. Without the first, the parent could find no socket at all and get kNoListener.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const std::string path = path_;
  pid_t pid = ::fork();
  if (pid == 0) {
    passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
      ::_exit(90);
    }
    auto l = single_instance::InstanceListener::bind(path);
    if (!l) ::_exit(91);
    ::chmod(path.c_str(), 0777);
    (void)!::write(ready[1], "r", 1);
    // Count what arrives until the parent says stop.
    int received = 0;
    // Serving needs its own thread because the child's main thread blocks on the `done` pipe.
    std::thread t([&] {
      (*l)->serve([&](single_instance::InstanceMessage) { ++received; }, [](const std::string&) {});
    });
    char c;
    (void)!::read(done[0], &c, 1);
    (*l)->stop();
    // The join also makes the plain int readable here: the serving thread no longer writes to it.
    t.join();
    ::_exit(received == 0 ? 0 : 1);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const auto r = single_instance::notify_running_instance(
      path_, single_instance::encode_instance_message("/w", {"secret"}));
  // kFailed, not kNoListener: someone does answer at this path, and the caller can tell that from
  // an unused one.
  EXPECT_EQ(r.outcome, single_instance::NotifyOutcome::kFailed);
  EXPECT_NE(r.error.find("another user"), std::string::npos) << r.error;
  ASSERT_EQ(::write(done[1], "d", 1), 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  // 0 means nothing arrived and 1 that something did; 90 and 91 point to a failed user switch or
  // bind in the child.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's listener received a message";
}

}  // namespace
}  // namespace vq::single_instance
