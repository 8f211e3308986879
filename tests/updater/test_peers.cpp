/*
 * Supplies the updater tests with real counterparts: command line tools that make signatures and
 * certificates, HTTP and raw socket servers, a proxy process and a temporary environment.
 * Certificates made here go into a TLS WebServer, and trust() makes a client accept their CA. The
 * servers listen on loopback ports, record requests under a mutex on their own threads, and join
 * those threads on destruction. A WebServer must be started before its URLs mean anything, while
 * RawServer and Tinyproxy are ready once constructed. Tools or servers that fail during setup
 * throw std::runtime_error.
 */
#include "updater/test_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/base64.h"

namespace vq::updater::testing {
namespace fs = std::filesystem;

// Waits for the program and returns its exit code: 127 if it could not be executed, -1 if the pipe
// or fork failed or a signal ended it. Standard output and standard error are both appended to
// `output`, or discarded when it is null.
int run_program(const std::vector<std::string>& argv, std::string* output) {
  int pipe_fds[2] = {-1, -1};
  // The pipe's own descriptors close on exec, but the dup2 copies do not inherit that flag, so the
  // program keeps only its standard streams.
  if (output != nullptr && pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    if (output != nullptr) {
      dup2(pipe_fds[1], 1);
      dup2(pipe_fds[1], 2);
    } else {
      dup2(null_fd, 1);
      dup2(null_fd, 2);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which exit would
    // run and flush a second time.
    _exit(127);
  }
  if (output != nullptr) {
    // While the parent holds the write end open, read never reports end of file and the loop below
    // would not finish.
    close(pipe_fds[1]);
    char buf[4096];
    ssize_t n;
    // Draining comes before waitpid: a program that fills the pipe blocks until somebody reads,
    // and waiting for it first would hang both.
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0)
      output->append(buf, static_cast<size_t>(n));
    close(pipe_fds[0]);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For tools whose failure makes the test pointless. The captured output becomes part of the
// exception, so the tool's own message is visible.
static void check_run(const std::vector<std::string>& argv) {
  std::string out;
  if (run_program(argv, &out) != 0) {
    throw std::runtime_error(argv[0] + " failed: " + out);
  }
}

MinisignKey::MinisignKey(const fs::path& dir)
    : dir_(dir), pub_(dir / "key.pub"), sec_(dir / "key.sec") {
  fs::create_directories(dir_);
  // -W creates the key without a password, so that signing never stops at a prompt; -f replaces a
  // key already in the directory.
  check_run({"minisign", "-G", "-f", "-W", "-p", pub_.string(), "-s", sec_.string()});
  // The whole public key file is encoded, comment line included, not just the key in it.
  pubkey_b64_ = base::base64_encode(read_file(pub_));
}

// Writes the signature beside the input, so app.tar.gz gets app.tar.gz.minisig, and returns that
// whole file in base64. An empty trusted comment leaves the choice to minisign.
std::string MinisignKey::sign(const fs::path& file, bool legacy,
                              const std::string& trusted_comment) const {
  fs::path sig = file.string() + ".minisig";
  std::vector<std::string> argv{"minisign", "-S", "-s", sec_.string(), "-x", sig.string()};
  if (legacy) argv.push_back("-l");
  if (!trusted_comment.empty()) {
    argv.push_back("-t");
    argv.push_back(trusted_comment);
  }
  argv.push_back("-m");
  argv.push_back(file.string());
  check_run(argv);
  return base::base64_encode(read_file(sig));
}

std::string MinisignKey::sign_bytes(std::string_view bytes, bool legacy) const {
  // One counter for all keys in the process, so payload names do not repeat even if two keys share
  // a directory or threads sign at once.
  static std::atomic<int> counter{0};
  fs::path file = dir_ / ("payload-" + std::to_string(counter++));
  write_file(file, bytes);
  return sign(file, legacy);
}

// Builds one CA and three server certificates from a single request, so the same private key fits
// each of them. They differ in one respect at a time: valid, wrong host name, expired.
TestCertificates::TestCertificates(const fs::path& dir)
    : ca_(dir / "ca.pem"),
      cert_(dir / "server.pem"),
      key_(dir / "server.key"),
      other_cert_(dir / "other.pem"),
      expired_cert_(dir / "expired.pem") {
  fs::create_directories(dir);
  const std::string ca_key = (dir / "ca.key").string();
  check_run({"openssl",
             "req",
             "-x509",
             "-newkey",
             "ec",
             "-pkeyopt",
             "ec_paramgen_curve:prime256v1",
             "-nodes",
             "-keyout",
             ca_key,
             "-out",
             ca_.string(),
             "-days",
             "2",
             "-subj",
             "/CN=Velquin Test CA",
             "-addext",
             "basicConstraints=critical,CA:TRUE",
             "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"});
  const std::string csr = (dir / "server.csr").string();
  check_run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", key_.string(), "-out", csr, "-subj", "/CN=localhost"});
  // Signs the request for the given names. They come from an extension file written per
  // certificate (server.pem uses server.pem.ext), because the request itself carries only a common
  // name.
  const auto sign_for = [&](const std::string& san, const fs::path& out) {
    fs::path ext = dir / (out.filename().string() + ".ext");
    write_file(ext,
               "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
               "extendedKeyUsage=serverAuth\nsubjectAltName=" +
                   san + "\n");
    check_run({"openssl", "x509", "-req", "-in", csr, "-CA", ca_.string(), "-CAkey", ca_key,
               "-CAcreateserial", "-out", out.string(), "-days", "2", "-extfile", ext.string()});
  };
  sign_for("DNS:localhost,IP:127.0.0.1", cert_);
  // Signed by the same CA and currently valid, so only the host name check can reject it.
  sign_for("DNS:other.invalid", other_cert_);

  // `openssl x509` only signs from now on; `openssl ca` takes explicit dates.
  const fs::path ca_dir = dir / "expired-ca";
  fs::create_directories(ca_dir);
  // `openssl ca` expects its database and serial file to exist already; an empty index and a first
  // serial are enough.
  write_file(ca_dir / "index.txt", "");
  write_file(ca_dir / "serial", "01\n");
  write_file(ca_dir / "ca.cnf",
             "[ca]\ndefault_ca = test\n[test]\ndatabase = " + (ca_dir / "index.txt").string() +
                 "\nnew_certs_dir = " + ca_dir.string() +
                 "\nserial = " + (ca_dir / "serial").string() +
                 "\ndefault_md = sha256\npolicy = any\n"
                 "[any]\ncommonName = supplied\n");
  write_file(ca_dir / "server.ext",
             "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
             "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n");
  // Names and CA match the valid certificate, and the validity is a single day long past, so
  // expiry is the only reason to refuse it.
  check_run({"openssl",    "ca",
             "-batch",     "-notext",
             "-config",    (ca_dir / "ca.cnf").string(),
             "-cert",      ca_.string(),
             "-keyfile",   ca_key,
             "-in",        csr,
             "-out",       expired_cert_.string(),
             "-startdate", "20200101000000Z",
             "-enddate",   "20200102000000Z",
             "-extfile",   (ca_dir / "server.ext").string()});
}

// The closure owns a copy of the path, so it may outlive the argument. It changes only ca_file and
// passes the other settings through.
HttpClientHook trust(const fs::path& ca_file) {
  return [ca = ca_file.string()](HttpClientSettings settings) {
    settings.ca_file = ca;
    return settings;
  };
}

WebServer::WebServer() : tls_(false), server_(std::make_unique<httplib::Server>()) {}

WebServer::WebServer(const fs::path& cert, const fs::path& key)
    : tls_(true), server_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())) {}

// Runs on the server's threads while a test may be calling requests(), hence the lock.
void WebServer::record(const httplib::Request& req) {
  std::lock_guard lock(mutex_);
  seen_.push_back(Seen{req.path, req.headers});
}

void WebServer::start() {
  // Runs before routing, so requests that match no route are recorded too. Unhandled lets the
  // normal routing go on.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    record(req);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Binding happens here and not in the thread, so port_ is known and url() usable when start()
  // returns, and a failure can be thrown to the caller.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind test server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

// If start() never launched the thread, there is nothing to stop.
WebServer::~WebServer() {
  if (thread_.joinable()) {
    // stop() before the accept loop runs is lost and join() would wait for
    // ever: a test that never contacts the server ends quickly enough to
    // get here first on a busy machine.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_->stop();
    thread_.join();
  }
}

std::string WebServer::url(const std::string& path) const {
  return url_with_host("localhost", path);
}

// The host is free to choose, so a test can address the same server by a name its certificate does
// or does not cover.
std::string WebServer::url_with_host(const std::string& host, const std::string& path) const {
  return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
}

std::vector<WebServer::Seen> WebServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the test process; the remainder is then dropped
// silently.
void RawServer::Connection::write(std::string_view bytes) const {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Only sets the option. The connection is reset when serve() closes the descriptor after the
// handler returns.
void RawServer::Connection::reset() const {
  // A zero linger time makes the close that follows send RST.
  linger hard{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

// Keeps the connection open without sending anything until the server is destroyed, for clients
// that have to run into their own timeout.
void RawServer::Connection::stall() const {
  std::unique_lock lock(server->mutex_);
  server->stopping_cv_.wait(lock, [this] { return server->stopping_.load(); });
}

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("cannot listen");
  }
  // The address was bound with port 0, so the system picked a free port, which has to be read
  // back.
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread([this] {
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 50 ms limit lets the loop notice stopping_ even if nobody connects.
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

// Reads until the blank line that ends the head, the end of the connection, or shutdown. The
// recorded text can be incomplete, or can hold the start of a body that arrived in the same read.
void RawServer::serve(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  {
    // Recorded before the handler answers, so a test that has seen the response finds the request
    // in request_heads().
    std::lock_guard lock(mutex_);
    heads_.push_back(head);
  }
  if (!stopping_) handler_(Connection{fd, head, this});
  close(fd);
}

RawServer::~RawServer() {
  {
    // Set under the mutex that stall() waits with. Otherwise the change could fall between its
    // test of the flag and its sleep, and the wakeup would be lost.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  // Joined before the workers are collected, so no new one can be added afterwards.
  accept_thread_.join();
  close(listen_fd_);
  std::vector<std::thread> workers;
  {
    // The threads are moved out so that joining happens without the lock: serve() needs the same
    // mutex to record its head, and holding it here would deadlock.
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::string RawServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawServer::request_heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

Tinyproxy::Tinyproxy(const fs::path& dir) : log_(dir / "tinyproxy.log") {
  fs::create_directories(dir);
  port_ = free_port();
  fs::path conf = dir / "tinyproxy.conf";
  write_file(conf, "Port " + std::to_string(port_) +
                       "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                       "LogLevel Connect\nLogFile \"" +
                       log_.string() + "\"\n");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    // -d keeps tinyproxy in the foreground, so pid_ is the proxy itself and not a parent that has
    // already exited.
    execlp("tinyproxy", "tinyproxy", "-d", "-c", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_ = pid;
  // Ready once it accepts connections.
  for (int i = 0; i < 200; ++i) {
    // Each attempt needs a new socket, since one whose connect failed cannot be relied on for
    // another. With 200 attempts 25 ms apart, the wait lasts about five seconds.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (up) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  throw std::runtime_error("tinyproxy did not start");
}

Tinyproxy::~Tinyproxy() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    // Reaps the child, so the proxy is really gone when the destructor returns.
    waitpid(pid_, &status, 0);
  }
}

std::string Tinyproxy::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string Tinyproxy::log() const {
  return read_file(log_);
}

ScopedEnv::ScopedEnv(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
  for (auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before the change, because the pointer from getenv may not survive
    // setenv. A variable that was not set is remembered as nullopt and removed again later.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

ScopedEnv::~ScopedEnv() {
  // Restored backwards for the sake of repeated names. If A was 1 and the list sets it to 2 and
  // then 3, the saved values are 1 and 2; going backwards ends at 1, going forwards would leave 2.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

// The variables stay unset only as long as the caller keeps the returned object. Both spellings
// are covered, and REQUEST_METHOD is included because some HTTP clients ignore HTTP_PROXY when
// that CGI variable is set.
ScopedEnv without_proxy_environment() {
  std::vector<std::pair<std::string, std::optional<std::string>>> values;
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                           "all_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"}) {
    values.emplace_back(name, std::nullopt);
  }
  return ScopedEnv(std::move(values));
}

}  // namespace vq::updater::testing
