/*
 * Downloads from local servers and compares the returned bytes, the error text and the callbacks
 * seen on the way. The fixture signs a random archive and serves it over HTTPS, while the raw
 * server sends hand-written answers where headers or framing matter. A test registers its answer
 * first, then makes an update from a URL and a signature, and passes it the callbacks of a fresh
 * Recorder. The order checked throughout is chunks, then finish, then signature verification, so a
 * bad signature still shows a finish and a broken transfer does not.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/base64.h"
#include "updater/network_fixture.h"

namespace vq::updater {
namespace {

using testing::UpdaterNetworkTest;

// What the callbacks saw, in order.
struct Recorder {
  // Both callbacks write to this one list, so it also shows their order relative to each other.
  std::vector<std::string> events;
  // Holds the total told to each chunk call; an empty optional means that no length was announced
  // in a readable form.
  std::vector<std::optional<std::uint64_t>> content_lengths;
  std::size_t bytes = 0;

  // The returned functions capture this, so the Recorder has to stay alive and in place until the
  // download returns.
  Update::ChunkCallback chunk() {
    return [this](std::size_t n, std::optional<std::uint64_t> total) {
      events.push_back("chunk");
      content_lengths.push_back(total);
      bytes += n;
    };
  }
  Update::FinishCallback finish() {
    return [this] { events.push_back("finish"); };
  }
  std::size_t count(const std::string& e) const {
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), e));
  }
};

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Each character
// keeps the low eight bits of one 64-bit draw.
std::string random_bytes(std::size_t n) {
  std::mt19937_64 rng(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

class DownloadTest : public UpdaterNetworkTest {
 protected:
  void SetUp() override {
    // Comes before the lines below, which use the key and the server helper of the base class.
    UpdaterNetworkTest::SetUp();
    // This makes 3145745 bytes. Being odd, the size is no multiple of an even buffer size, so
    // reading the body through such a buffer ends with a partly filled one.
    archive_ = random_bytes(3 * 1024 * 1024 + 17);
    signature_ = key_->sign_bytes(archive_);
    // The flag selects the legacy form of signature; the first test requires that both forms
    // verify.
    legacy_signature_ = key_->sign_bytes(archive_, true);
    serve_bytes("/archive.tar.gz", archive_);
  }

  std::string archive_;
  std::string signature_;
  std::string legacy_signature_;
};

TEST_F(DownloadTest, DeliversVerifiedBytesWithProgress) {
  for (const std::string* sig : {&signature_, &legacy_signature_}) {
    Recorder rec;
    Update update = make_update(https_->url("/archive.tar.gz"), *sig);
    auto bytes = update.download(rec.chunk(), rec.finish());
    ASSERT_TRUE(bytes) << bytes.message();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), archive_);
    // As finish is counted once below, three events mean at least two chunks: the body must arrive
    // in pieces, not as one block.
    ASSERT_GE(rec.events.size(), 3u);
    EXPECT_EQ(rec.events.back(), "finish");
    EXPECT_EQ(rec.count("finish"), 1u);
    EXPECT_EQ(rec.bytes, archive_.size());
    // The total is repeated with each chunk, not just with the first one.
    for (const auto& total : rec.content_lengths) EXPECT_EQ(total, archive_.size());
  }
}

// Three updates send one request each, so the recorded heads are in download order: defaults,
// custom headers, blank headers. The download results are dropped because signature_ belongs to
// another body and only the request heads matter here.
TEST_F(DownloadTest, RequestHeaders) {
  serve_raw("/echo", "echo");
  Update update = make_update(raw_->url("/echo"), signature_);
  (void)update.download({}, {});
  Update custom = make_update(raw_->url("/echo"), signature_);
  ASSERT_TRUE(custom.headers.append("Accept", "application/gzip"));
  ASSERT_TRUE(custom.headers.append("X-Two", "1"));
  ASSERT_TRUE(custom.headers.append("X-Two", "2"));
  (void)custom.download({}, {});
  // Values of white space only are values: sent (as empty, the white space
  // around a value being no part of it), and they replace the default.
  Update blank = make_update(raw_->url("/echo"), signature_);
  ASSERT_TRUE(blank.headers.append("User-Agent", " "));
  ASSERT_TRUE(blank.headers.append("X-Blank", " \t "));
  (void)blank.download({}, {});

  auto heads = raw_->request_heads();
  // The checks below index up to 2, so the count has to be right before they run.
  ASSERT_EQ(heads.size(), 3u);
  // The line breaks on both sides pin a whole header line, which proves that nothing follows the
  // colon.
  EXPECT_NE(heads[2].find("\r\nuser-agent:\r\n"), std::string::npos) << heads[2];
  EXPECT_NE(heads[2].find("\r\nx-blank:\r\n"), std::string::npos) << heads[2];
  // The default agent string contains this word, so its absence shows that the blank value
  // replaced the default instead of being sent beside it.
  EXPECT_EQ(heads[2].find("zephrin"), std::string::npos) << heads[2];
  EXPECT_NE(heads[0].find("\r\naccept: application/octet-stream\r\n"), std::string::npos)
      << heads[0];
  // The default agent header keeps its capitals, whereas one set by the caller goes out in lower
  // case, as in the third head.
  EXPECT_NE(heads[0].find("\r\nUser-Agent: zephrin/2.10.1\r\n"), std::string::npos) << heads[0];
  EXPECT_NE(heads[1].find("\r\naccept: application/gzip\r\n"), std::string::npos) << heads[1];
  EXPECT_EQ(heads[1].find("octet-stream"), std::string::npos) << heads[1];
  // One search text covers both lines, so it checks that repeated names stay separate, adjacent
  // and in the order they were appended.
  EXPECT_NE(heads[1].find("\r\nx-two: 1\r\nx-two: 2\r\n"), std::string::npos) << heads[1];
}

TEST_F(DownloadTest, ContentLengthRule) {
  const std::string small = "a small archive";
  const std::string sig = key_->sign_bytes(small);
  // Three chunks of 5 bytes, "a sma", "ll ar" and "chive", add up to the 15 bytes of the small
  // archive.
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "5\r\na sma\r\n5\r\nll ar\r\n5\r\nchive\r\n0\r\n\r\n";
  struct Case {
    const char* path;
    std::string answer;
    // This is what the chunk callback must be told, which can differ from the real size:
    // /chunked-short-length reports 5 while 15 bytes arrive.
    std::optional<std::uint64_t> content_length;
  };
  // The substr calls drop the status line of the chunked answer, so that a Content-Length can be
  // put between it and the Transfer-Encoding header.
  const Case cases[] = {
      {"/plain", response(200, "OK", small), small.size()},
      {"/plus", "HTTP/1.1 200 OK\r\nContent-Length: +15\r\nConnection: close\r\n\r\n" + small, 15},
      {"/chunked", chunked, std::nullopt},
      // The announced length is wrong (chunked framing decides): the body
      // outgrows the room reserved for it.
      {"/chunked-short-length",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n" +
           chunked.substr(std::string("HTTP/1.1 200 OK\r\n").size()),
       5},
      {"/until-close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + small, std::nullopt},
      // Chunks delimit the body; a length beside them is not read for that.
      {"/chunked-odd-length",
       "HTTP/1.1 200 OK\r\nContent-Length: 1e3\r\n" +
           chunked.substr(std::string("HTTP/1.1 200 OK\r\n").size()),
       std::nullopt},
  };
  for (const auto& c : cases) {
    serve_raw(c.path, c.answer);
    Recorder rec;
    auto bytes = make_update(raw_->url(c.path), sig).download(rec.chunk(), rec.finish());
    ASSERT_TRUE(bytes) << c.path << ": " << bytes.message();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), small) << c.path;
    // Without this check the loop below would pass unnoticed when no chunk callback came.
    ASSERT_GE(rec.content_lengths.size(), 1u) << c.path;
    for (const auto& total : rec.content_lengths) EXPECT_EQ(total, c.content_length) << c.path;
  }
}

// Lengths that libcurl would read its own way, cutting the body short where
// it says: the download fails before any of the body is taken, with what was
// wrong. Lengths that delimit the body plainly get all of it.
TEST_F(DownloadTest, MisleadingContentLengths) {
  const std::string body = random_bytes(1000);
  const std::string sig = key_->sign_bytes(body);
  // Writes one header line per entry, in the given order, and then the full 1000 bytes whatever
  // the lengths say.
  const auto answer = [&](const std::vector<std::string>& lengths) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (const auto& length : lengths) head += "Content-Length: " + length + "\r\n";
    return head + "Connection: close\r\n\r\n" + body;
  };
  struct Case {
    const char* path;
    std::vector<std::string> lengths;
    std::string problem;  // empty: the whole body arrives
  };
  // Repeated lengths are compared as numbers, so 1000 and +1000 agree. 9223372036854775808 is
  // 2^63, one above the largest signed 64-bit value, and is refused here although
  // parse_content_length itself accepts values up to 2^64-1. A conflict is reported with the
  // values in the order in which they came.
  const Case cases[] = {
      {"/plain", {"1000"}, ""},
      {"/plus", {"+1000"}, ""},
      {"/same-twice", {"1000", "1000"}, ""},
      {"/same-number", {"1000", "+1000"}, ""},
      {"/exponent", {"1e3"}, "invalid Content-Length \"1e3\""},
      {"/list", {"1000, 1000"}, "invalid Content-Length \"1000, 1000\""},
      {"/beyond-signed", {"9223372036854775808"}, "invalid Content-Length \"9223372036854775808\""},
      {"/valid-then-invalid", {"1000", "1e3"}, "invalid Content-Length \"1e3\""},
      {"/long-then-short", {"1000", "5"}, "conflicting Content-Length values \"1000\" and \"5\""},
      {"/short-then-long", {"5", "1000"}, "conflicting Content-Length values \"5\" and \"1000\""},
  };
  for (const auto& c : cases) {
    serve_raw(c.path, answer(c.lengths));
    Recorder rec;
    auto bytes = make_update(raw_->url(c.path), sig).download(rec.chunk(), rec.finish());
    if (c.problem.empty()) {
      ASSERT_TRUE(bytes) << c.path << ": " << bytes.message();
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), body) << c.path;
      EXPECT_EQ(rec.content_lengths.front(), 1000u) << c.path;
    } else {
      ASSERT_FALSE(bytes) << c.path;
      EXPECT_EQ(bytes.message(),
                c.problem + " in the response for url (" + raw_->url(c.path) + ")");
      // Not even finish is reported, because the answer is refused on its headers.
      EXPECT_TRUE(rec.events.empty()) << c.path;
    }
  }

  // Announcing more than arrives is a body cut short by the server.
  serve_raw("/longer", answer({"2000"}));
  // Here 1000 of the 2000 announced bytes arrive. They are all reported as chunks, but finish
  // stays silent because the body never became complete.
  Recorder rec;
  auto cut = make_update(raw_->url("/longer"), sig).download(rec.chunk(), rec.finish());
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.message(), "request or response body error for url (" + raw_->url("/longer") + ")");
  EXPECT_EQ(rec.bytes, body.size());
  EXPECT_EQ(rec.count("finish"), 0u);
}

TEST_F(DownloadTest, EmptyBody) {
  serve_raw("/empty", response(200, "OK", ""));
  Recorder rec;
  auto unsigned_empty =
      make_update(raw_->url("/empty"), signature_).download(rec.chunk(), rec.finish());
  ASSERT_FALSE(unsigned_empty);
  EXPECT_EQ(unsigned_empty.message(), "The signature verification failed");
  // Zero bytes give no chunk call, yet the body did end properly, so finish comes before the
  // verification that then fails.
  EXPECT_EQ(rec.events, std::vector<std::string>{"finish"});

  // With a signature over the empty string the same answer succeeds, so an empty result is no
  // error in itself. Empty callbacks are accepted too.
  auto signed_empty = make_update(raw_->url("/empty"), key_->sign_bytes("")).download({}, {});
  ASSERT_TRUE(signed_empty) << signed_empty.message();
  EXPECT_TRUE(signed_empty->empty());
}

// The text comes from the status number, not from the phrase the server sent: /gone announces its
// own wording and still reads "Not Found". A 304 fails as well, and the body of an error answer is
// not passed to the chunk callback.
TEST_F(DownloadTest, StatusFailures) {
  serve_raw("/gone", response(404, "Whatever The Server Says", "missing"));
  serve_raw("/cached", "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n");
  serve_raw("/odd", response(599, "Odd", ""));
  struct Case {
    const char* path;
    const char* error;
  };
  const Case cases[] = {
      {"/gone", "`Download request failed with status: 404 Not Found`"},
      {"/cached", "`Download request failed with status: 304 Not Modified`"},
      {"/odd", "`Download request failed with status: 599 <unknown status code>`"},
  };
  for (const auto& c : cases) {
    Recorder rec;
    auto bytes = make_update(raw_->url(c.path), signature_).download(rec.chunk(), rec.finish());
    ASSERT_FALSE(bytes) << c.path;
    EXPECT_EQ(bytes.message(), c.error);
    EXPECT_TRUE(rec.events.empty()) << c.path;
  }
}

TEST_F(DownloadTest, VerificationFailuresComeAfterTheWholeBody) {
  std::string altered = archive_;
  // Flipping one bit changes the byte without changing the length, so the transfer succeeds and
  // the byte count below still matches.
  altered.back() ^= 0x20;
  serve_bytes("/altered.tar.gz", altered);
  testing::TempDir other_dir;
  testing::MinisignKey other(other_dir.path());
  // A signature is handed over as base64 of the minisign text. Passing the decoded text itself
  // must fail, and the expected message is taken from the same decoder instead of being written
  // out.
  const std::string raw_minisign_text = base::base64_decode(signature_).value();
  struct Case {
    const char* what;
    std::string path;
    std::string signature;
    std::string error;
  };
  const Case cases[] = {
      {"last byte altered", "/altered.tar.gz", signature_, "The signature verification failed"},
      {"legacy, last byte altered", "/altered.tar.gz", legacy_signature_,
       "The signature verification failed"},
      {"another key", "/archive.tar.gz", other.sign_bytes(archive_),
       "The signature was created with a different key than the one provided"},
      {"the raw minisign text", "/archive.tar.gz", raw_minisign_text,
       base::base64_decode(raw_minisign_text).message()},
  };
  for (const auto& c : cases) {
    Recorder rec;
    auto bytes = make_update(https_->url(c.path), c.signature).download(rec.chunk(), rec.finish());
    ASSERT_FALSE(bytes) << c.what;
    EXPECT_EQ(bytes.message(), c.error) << c.what;
    // The full count shows that a bad signature is not reported until the body has been received,
    // even when the signature text cannot be decoded at all.
    EXPECT_EQ(rec.bytes, archive_.size()) << c.what;
    ASSERT_FALSE(rec.events.empty());
    EXPECT_EQ(rec.events.back(), "finish") << c.what;
  }
}

TEST_F(DownloadTest, TransferFailures) {
  // Announces 1000 bytes, sends 100 and closes the connection.
  serve_raw("/cut", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" +
                        std::string(100, 'x'));
  serve_raw("/stall", "stall");
  serve_raw("/slow",
            "stall-after:HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(10, 'x'));
  serve_raw("/loop",
            "HTTP/1.1 307 Temporary Redirect\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
  const int closed = testing::free_port();
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed) + "/a.tar.gz";
  struct Case {
    std::string url;
    std::optional<std::uint64_t> timeout_ms;
    std::string error;
    // Tells failures inside the body from earlier ones: the rows with true are those whose error
    // speaks of the body, and in the other rows no byte of a body was delivered.
    bool chunks_seen;
  };
  const Case cases[] = {
      {raw_->url("/cut"), std::nullopt,
       "request or response body error for url (" + raw_->url("/cut") + ")", true},
      {raw_->url("/stall"), 300, "error sending request for url (" + raw_->url("/stall") + ")",
       false},
      {raw_->url("/slow"), 300,
       "request or response body error for url (" + raw_->url("/slow") + ")", true},
      {raw_->url("/loop"), std::nullopt,
       "error following redirect for url (" + raw_->url("/loop") + ")", false},
      {refused, std::nullopt, "error sending request for url (" + refused + ")", false},
  };
  for (const auto& c : cases) {
    Update update = make_update(c.url, signature_);
    // Rows without a value keep the timeout that make_update set; 300 ms ends the two stalled rows
    // quickly.
    if (c.timeout_ms) update.timeout = Duration::from_millis(*c.timeout_ms);
    Recorder rec;
    auto bytes = update.download(rec.chunk(), rec.finish());
    ASSERT_FALSE(bytes) << c.url;
    EXPECT_EQ(bytes.message(), c.error);
    EXPECT_EQ(rec.count("finish"), 0u) << c.url;
    EXPECT_EQ(rec.count("chunk") > 0, c.chunks_seen) << c.url;
  }
}

TEST_F(DownloadTest, ThroughTheProxy) {
  Update update = make_update(https_->url("/archive.tar.gz"), signature_);
  update.proxy = url::Url::parse(proxy_->url()).value();
  auto bytes = update.download({}, {});
  ASSERT_TRUE(bytes) << bytes.message();
  // An https target passes through the proxy as a CONNECT tunnel, which hides the request inside,
  // so the proxy's log is the place to look. For plain http the proxy adds its name to the
  // forwarded head, and the checks below look for that.
  EXPECT_NE(proxy_->log().find("CONNECT localhost:" + std::to_string(https_->port())),
            std::string::npos);

  // Stays in force to the end of the test, so the last download has the same environment as the
  // one before it and differs just in proxy_disabled.
  testing::ScopedEnv env({{"HTTP_PROXY", proxy_->url()}});
  serve_raw("/echo", "echo");
  Update plain = make_update(raw_->url("/echo"), signature_);
  (void)plain.download({}, {});
  auto heads = raw_->request_heads();
  ASSERT_FALSE(heads.empty());
  EXPECT_NE(heads.back().find("tinyproxy"), std::string::npos) << heads.back();

  // The same update is used again. If it sent no request, back() would still be the proxied head
  // and the check below would fail.
  plain.proxy_disabled = true;
  (void)plain.download({}, {});
  heads = raw_->request_heads();
  EXPECT_EQ(heads.back().find("tinyproxy"), std::string::npos) << heads.back();
}

}  // namespace
}  // namespace vq::updater
