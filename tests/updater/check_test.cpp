/*
 * Runs Updater::check() against local servers and looks at what it decides and what it sends. The
 * fixture sets up canned answers: raw_ serves hand-written responses over plain HTTP, https_
 * serves manifests over TLS, and proxy_ stands between client and server where a test asks for it.
 * make_updater() takes the endpoints, the running version and a callback that adjusts the builder
 * or the Config before building. check() then gives an error, a success without an update, or an
 * Update record. Request heads, the proxy's log and captured log records show how that outcome
 * came about.
 */
#include <gtest/gtest.h>

#include "updater/network_fixture.h"

namespace vq::updater {
namespace {

using testing::UpdaterNetworkTest;

// Adds a set of answers that several tests share, one path for each behaviour. Tests register
// further paths of their own when they need them.
class CheckTest : public UpdaterNetworkTest {
 protected:
  void SetUp() override {
    // GoogleTest calls only the overriding SetUp, so the base one has to be called here, and
    // first, because the routes below need its servers.
    UpdaterNetworkTest::SetUp();
    serve_raw("/404", response(404, "Not Found", "nothing here"));
    serve_raw("/204", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    serve_raw("/html", response(200, "OK", "<html><body>Maintenance</body></html>",
                                "Content-Type: text/html\r\n"));
    serve_raw("/no-version",
              response(200, "OK", R"({"url": "https://a.example/", "signature": "s"})"));
    // "stall" and "echo", and "stall-after:" further down, are orders to the raw server and not
    // response bytes: stay silent, send the request back, or stop after the given text.
    serve_raw("/stall", "stall");
    // The answer points back at its own path, so a client that follows it has to give up by
    // itself.
    serve_raw("/loop", "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
    serve_raw("/echo", "echo");
    serve_json("/newer.json", manifest("v1.4.0", "https://dl.example/x.tar.gz", "c2ln"));
    // The redirect leads from the plain HTTP server to the TLS one, so following it changes both
    // scheme and port.
    serve_raw("/to-newer", "HTTP/1.1 301 Moved Permanently\r\nLocation: " +
                               https_->url("/newer.json") + "\r\nContent-Length: 0\r\n\r\n");
    serve_raw("/newer-plain",
              response(200, "OK", manifest("1.4.0", "https://dl.example/x.tar.gz", "c2ln")));
    serve_raw("/to-html", "HTTP/1.1 302 Found\r\nLocation: /html\r\nContent-Length: 0\r\n\r\n");
    // A manifest whose length the client would misread: one byte of it, "{".
    const std::string newer_text = manifest("1.4.0", "https://dl.example/x.tar.gz", "c2ln");
    serve_raw("/length-1e3",
              "HTTP/1.1 200 OK\r\nContent-Length: 1e3\r\nConnection: close\r\n\r\n" + newer_text);
    // The number after the plus sign is the true size of the manifest. Unlike 1e3 above, this
    // spelling must not fail the check.
    serve_raw("/length-plus", "HTTP/1.1 200 OK\r\nContent-Length: +" +
                                  std::to_string(newer_text.size()) +
                                  "\r\nConnection: close\r\n\r\n" + newer_text);
  }

  std::string refused() const {
    return "http://127.0.0.1:" + std::to_string(closed_port_) + "/latest.json";
  }
  std::string raw(const std::string& path) const { return raw_->url(path); }
  // Picked once when the fixture is built, so that refused() gives the same URL on each call and
  // expected texts can be put together from it.
  int closed_port_ = testing::free_port();
};

// What the endpoint loop makes of answers in a row.
TEST_F(CheckTest, EndpointLoop) {
  struct Case {
    const char* what;
    std::vector<std::string> endpoints;
    // The texts contain ports chosen at run time, so they are built as strings and cannot be
    // literals.
    std::string expected;  // "update 1.4.0", "none" or an error text
  };
  const std::string newer = https_->url("/newer.json");
  // Answers differ in whether the loop goes on. A refused connection, a 404 and a manifest without
  // a version lead to the next endpoint, while 204, a body that is no JSON and a malformed length
  // end the check. Connection and manifest errors replace the remembered one, but a 404 leaves it
  // alone, so "no version, then 404" reports the missing field. With two 404s nothing is
  // remembered, and the general text is used.
  const Case cases[] = {
      {"refused, then a manifest: the first error is forgotten",
       {refused(), newer},
       "update 1.4.0"},
      {"a manifest first: the second is never asked", {newer, raw("/stall")}, "update 1.4.0"},
      {"404, then refused: the connection error",
       {raw("/404"), refused()},
       "error sending request for url (" + refused() + ")"},
      {"404 twice",
       {raw("/404"), raw("/404")},
       "Could not fetch a valid release JSON from the remote"},
      {"refused, then 204: no update", {refused(), raw("/204")}, "none"},
      {"204 ends the loop at once", {raw("/204"), newer}, "none"},
      {"HTML ends the check at once",
       {raw("/html"), newer},
       "error decoding response body for url (" + raw("/html") + ")"},
      {"no version, then refused: the later error wins",
       {raw("/no-version"), refused()},
       "error sending request for url (" + refused() + ")"},
      {"no version, then 404: the manifest error stays",
       {raw("/no-version"), raw("/404")},
       "missing field `version`"},
      {"no version, then a manifest", {raw("/no-version"), newer}, "update 1.4.0"},
      {"a redirect to the manifest is followed", {raw("/to-newer")}, "update 1.4.0"},
      {"a redirect loop fails the endpoint",
       {raw("/loop")},
       "error following redirect for url (" + raw("/loop") + ")"},
      {"a body that is no JSON is named by where it came from",
       {raw("/to-html")},
       "error decoding response body for url (" + raw("/html") + ")"},
      {"a manifest of misleading length ends the check at once",
       {raw("/length-1e3"), newer},
       "invalid Content-Length \"1e3\" in the response for url (" + raw("/length-1e3") + ")"},
      {"a length with a plus sign is read whole", {raw("/length-plus")}, "update 1.4.0"},
  };
  for (const auto& c : cases) {
    Updater updater = make_updater(c.endpoints);
    auto result = updater.check();
    std::string got;
    // The result has two layers, an error or a success that may hold no update. Folding them into
    // one string lets a single comparison cover the three outcomes.
    if (!result) {
      got = result.message();
    } else if (!result->has_value()) {
      got = "none";
    } else {
      got = "update " + (*result)->version;
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
  // The stalling endpoint in the second case was never asked.
  for (const auto& head : raw_->request_heads()) {
    EXPECT_FALSE(head.starts_with("GET /stall ")) << head;
  }
}

// By default an update is offered only if it is newer. Unlike plain SemVer precedence, build
// metadata counts here, so 1.4.0+2 is newer than 1.4.0. Numeric parts compare as numbers: +10
// comes after +2, and beta.11 after beta.2. With the downgrade comparator an older version is
// offered too, but an equal one still is not.
TEST_F(CheckTest, DecisionAndVersionOrder) {
  struct Case {
    const char* running;
    const char* manifest;
    bool allow_downgrades;
    const char* offered;  // nullptr: none
  };
  const Case cases[] = {
      {"1.3.9", "v1.4.0", false, "1.4.0"},
      {"1.4.0", "1.4.0", false, nullptr},
      {"1.4.0", "1.4.0-beta.1", false, nullptr},
      {"1.4.0", "1.4.0+2", false, "1.4.0+2"},
      {"1.4.0+2", "1.4.0+10", false, "1.4.0+10"},
      {"1.4.0-beta.2", "1.4.0-beta.11", false, "1.4.0-beta.11"},
      {"0.2.15", "0.2.9", false, nullptr},
      {"1.4.0", "1.3.0", true, "1.3.0"},
      {"1.4.0", "1.4.0", true, nullptr},
      {"1.4.0", "1.4.0+1", true, "1.4.0+1"},
  };
  for (const auto& c : cases) {
    // The same path is registered again for each case, so the manifest served is that of the
    // current case.
    serve_json("/m.json", manifest(c.manifest, "https://dl.example/x.tar.gz", "c2ln"));
    Updater updater =
        make_updater({https_->url("/m.json")}, c.running, [&](UpdaterBuilder& b, Config&) {
          // The comparator is set only for the downgrade cases, which leaves the others on the
          // built-in rule.
          if (c.allow_downgrades) b.set_version_comparator(allow_downgrades_comparator());
        });
    auto result = updater.check();
    ASSERT_TRUE(result) << result.message();
    if (c.offered == nullptr) {
      EXPECT_FALSE(result->has_value()) << c.running << " vs " << c.manifest;
    } else {
      ASSERT_TRUE(result->has_value()) << c.running << " vs " << c.manifest;
      EXPECT_EQ((*result)->version, c.offered);
    }
  }
}

// The URL that comes back tells which entry of `platforms` was chosen. On macOS the key with the
// bundle suffix is tried before the plain one, Linux has a single key, and a custom target
// replaces the whole list of candidates. The error text depends on this as well: it lists the
// fallback keys, or names the one custom target.
TEST_F(CheckTest, PlatformChoice) {
  nlohmann::json entry_app = {{"url", "https://dl.example/app.tar.gz"}, {"signature", "YXBw"}};
  nlohmann::json entry_plain = {{"url", "https://dl.example/plain.tar.gz"},
                                {"signature", "cGxhaW4="}};
  struct Case {
    const char* what;
    nlohmann::json platforms;
    std::optional<std::string> target;
    // The Linux cases use base::current_platform() and expect linux-x86_64, so this table holds
    // when the tests run on x86_64 Linux.
    base::PlatformFacts facts;
    std::string expected;  // URL chosen, or the error
  };
  const Case cases[] = {
      {"the bundle key comes first",
       {{"darwin-x86_64-app", entry_app}, {"darwin-x86_64", entry_plain}},
       std::nullopt,
       base::macos_x86_64_platform(),
       "https://dl.example/app.tar.gz"},
      {"then the plain key",
       {{"darwin-x86_64", entry_plain}},
       std::nullopt,
       base::macos_x86_64_platform(),
       "https://dl.example/plain.tar.gz"},
      {"no key of ours, even with nothing to offer",
       {{"darwin-aarch64", entry_app}, {"windows-x86_64", entry_plain}},
       std::nullopt,
       base::macos_x86_64_platform(),
       R"(None of the fallback platforms `["darwin-x86_64-app", "darwin-x86_64"]` were found in the response `platforms` object)"},
      {"linux has no bundle key",
       {{"linux-x86_64", entry_plain}},
       std::nullopt,
       base::current_platform(),
       "https://dl.example/plain.tar.gz"},
      {"linux lists its one key",
       {{"darwin-x86_64", entry_plain}},
       std::nullopt,
       base::current_platform(),
       R"(None of the fallback platforms `["linux-x86_64"]` were found in the response `platforms` object)"},
      {"a custom target is the only key",
       {{"beta", entry_app}, {"darwin-x86_64", entry_plain}},
       "beta",
       base::macos_x86_64_platform(),
       "https://dl.example/app.tar.gz"},
      {"a missing custom target",
       {{"darwin-x86_64", entry_plain}},
       "beta",
       base::macos_x86_64_platform(),
       "the platform `beta` was not found in the response `platforms` object"},
  };
  for (const auto& c : cases) {
    // The manifest's version equals the running one: the platform is still required.
    nlohmann::json m = {{"version", "1.0.0"}, {"platforms", c.platforms}};
    serve_json("/p.json", m.dump());
    Updater updater =
        make_updater({https_->url("/p.json")}, "0.9.0", [&](UpdaterBuilder& b, Config&) {
          // The target is set only when the case has one, because setting it switches off the
          // fallback keys.
          if (c.target) b.set_target(*c.target);
        });
    // Replaced after building, which works because check() takes the platform from the updater
    // when it runs.
    updater.platform = c.facts;
    auto result = updater.check();
    std::string got = !result ? result.message() : (*result)->download_url.href();
    EXPECT_EQ(got, c.expected) << c.what;

    // The second check has nothing newer to offer, as 1.0.0 now meets 1.0.0. A case with a usable
    // entry gives no update, and a case without one gives the same error as before. The platform
    // entry must therefore be found even when the versions are equal.
    updater.current_version = base::Version::parse("1.0.0").value();
    auto equal = updater.check();
    if (c.expected.starts_with("https://")) {
      ASSERT_TRUE(equal) << c.what;
      EXPECT_FALSE(equal->has_value()) << c.what;
    } else {
      ASSERT_FALSE(equal) << c.what;
      EXPECT_EQ(equal.message(), c.expected) << c.what;
    }
  }
}

// The record has to carry what a later download and installation need, taken partly from the
// manifest and partly from the updater that ran the check.
TEST_F(CheckTest, TheUpdateRecord) {
  // Kept as text because raw_json is compared with it further down: the record holds the whole
  // manifest, not just the fields it understands.
  const std::string body = manifest("v1.4.0", "https://dl.example/x.tar.gz?v=1", "c2lnbmF0dXJl");
  serve_json("/newer.json", body);
  Updater updater =
      make_updater({https_->url("/newer.json")}, "1.3.9", [](UpdaterBuilder& b, Config&) {
        // An ASSERT inside a lambda leaves only the lambda. The test itself would go on, with the
        // failure recorded.
        ASSERT_TRUE(b.header("X-Channel", "beta"));
        b.set_timeout_millis(5000);
        b.set_executable_args({"velquin", "--x"});
      });
  auto result = updater.check();
  ASSERT_TRUE(result) << result.message();
  ASSERT_TRUE(result->has_value());
  // The first star opens the result and the second the optional inside it, both checked just
  // above.
  const Update& u = **result;
  // The manifest says v1.4.0, and the leading v is gone from the version that is reported.
  EXPECT_EQ(u.version, "1.4.0");
  EXPECT_EQ(u.current_version, "1.3.9");
  EXPECT_EQ(u.body, "Release notes");
  ASSERT_TRUE(u.date);
  // The date keeps the offset +02:00 from the manifest and is not converted to UTC.
  EXPECT_EQ(base::format_rfc3339(*u.date).value(), "2024-05-01T10:00:00+02:00");
  // Without a custom target the record holds the bare system name, not the darwin-x86_64 key used
  // to search `platforms`.
  EXPECT_EQ(u.target, "darwin");
  EXPECT_EQ(u.download_url.href(), "https://dl.example/x.tar.gz?v=1");
  EXPECT_EQ(u.signature, "c2lnbmF0dXJl");
  EXPECT_EQ(u.raw_json, nlohmann::json::parse(body));
  EXPECT_FALSE(u.timeout.has_value());  // a download sets its own
  EXPECT_EQ(u.headers.values("x-channel"), std::vector<std::string>{"beta"});
  // The default accept header is added to the request of the check itself. Stored here, it would
  // go along with the download too.
  EXPECT_FALSE(u.headers.contains("accept"));
  EXPECT_EQ(u.extract_path, "/Applications/Velquin.app");
  EXPECT_EQ(u.app_name, "Velquin");
  EXPECT_EQ(u.current_exe_args, (std::vector<std::string>{"velquin", "--x"}));
  EXPECT_EQ(u.config.pubkey, key_->pubkey_base64());
  // The hook is what makes the client trust the test CA, so the record passes it on.
  EXPECT_TRUE(u.http_client_hook);

  // With a custom target the record names it.
  Updater custom = make_updater({https_->url("/newer.json")}, "1.3.9",
                                [](UpdaterBuilder& b, Config&) { b.set_target("darwin-x86_64"); });
  auto with_target = custom.check();
  ASSERT_TRUE(with_target && with_target->has_value());
  EXPECT_EQ((*with_target)->target, "darwin-x86_64");
}

// Looks at the bytes of the request and not at the outcome. The placeholders become darwin,
// x86_64, 1.2.3+7 and app, and the plus sign is percent-encoded as %2B in the path.
TEST_F(CheckTest, RequestShapeAndTemplating) {
  serve_raw("/u/darwin/x86_64/1.2.3+7", "echo");  // never matched: '+' is encoded
  serve_raw("/u/darwin/x86_64/1.2.3%2B7", "echo");
  Updater updater =
      make_updater({raw("/u/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}")}, "1.2.3+7",
                   [](UpdaterBuilder& b, Config&) { ASSERT_TRUE(b.header("X-Extra", "one")); });
  // The capture has to exist before check() runs, or the record of the finished URL would be
  // missed.
  testing::LogCapture log;
  auto result = updater.check();
  // The echo is not a manifest; the request is what matters here.
  ASSERT_FALSE(result);
  auto heads = raw_->request_heads();
  ASSERT_EQ(heads.size(), 1u);
  const std::string& head = heads[0];
  // The whole request line is compared up to its line end, which covers the method, the filled-in
  // path and query, and the HTTP version.
  EXPECT_TRUE(head.starts_with("GET /u/darwin/x86_64/1.2.3%2B7?b=app HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("\r\nUser-Agent: zephrin/2.10.1\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\naccept: application/json\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nx-extra: one\r\n"), std::string::npos) << head;
  EXPECT_TRUE(log.contains(base::LogLevel::kDebug,
                           "checking for updates " + raw("/u/darwin/x86_64/1.2.3%2B7?b=app")));

  // A caller's Accept replaces the default one.
  Updater accept = make_updater({raw("/echo")}, "1.0.0", [](UpdaterBuilder& b, Config&) {
    ASSERT_TRUE(b.header("Accept", "application/vnd.release+json"));
  });
  (void)accept.check();
  heads = raw_->request_heads();
  // The heads add up over the life of the server, so the second updater's request is at index 1.
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_NE(heads[1].find("\r\naccept: application/vnd.release+json\r\n"), std::string::npos);
  // "application/vnd.release+json" does not contain "application/json", so finding that text would
  // mean that the default was sent alongside the caller's value.
  EXPECT_EQ(heads[1].find("application/json"), std::string::npos) << heads[1];
}

// The first check succeeds with no update, yet the 404 and the refused connection before the 204
// are still logged as errors.
TEST_F(CheckTest, LogRecords) {
  testing::LogCapture log;
  Updater updater = make_updater({raw("/404"), refused(), raw("/204")});
  auto result = updater.check();
  ASSERT_TRUE(result) << result.message();
  EXPECT_TRUE(log.contains(base::LogLevel::kError,
                           "update endpoint did not respond with a successful status code"));
  EXPECT_TRUE(log.contains(
      base::LogLevel::kError,
      "failed to check for updates: error sending request for url (" + refused() + ")"));
  EXPECT_TRUE(log.contains(base::LogLevel::kDebug, "update endpoint returned 204 No Content"));

  // A second capture with its own records keeps the checks below from matching text that the first
  // updater logged.
  testing::LogCapture log2;
  Updater bad = make_updater({raw("/no-version"), https_->url("/newer.json")});
  ASSERT_TRUE(bad.check());
  EXPECT_TRUE(log2.contains(base::LogLevel::kError,
                            "failed to deserialize update response: missing field `version`"));
  bool parsed = false;
  // Only the start of this record is fixed, since the manifest content follows it, so the records
  // are searched by prefix.
  for (const auto& [level, text] : log2.records()) {
    if (level == base::LogLevel::kDebug && text.starts_with("parsed release response "))
      parsed = true;
  }
  EXPECT_TRUE(parsed);
  EXPECT_TRUE(log2.contains(base::LogLevel::kDebug,
                            "Searching for updater target 'darwin-x86_64-app' in release data"));
}

// Each failure is paired with the one setting that lifts it. The chain of trust and the host name
// are tested separately, so neither flag can stand in for the other unnoticed.
TEST_F(CheckTest, CertificateAndHostNameChecks) {
  const std::string url = https_->url("/newer.json");
  // Without the test CA the server is not trusted.
  auto untrusted =
      make_updater({url}, "1.3.9", [](UpdaterBuilder& b, Config&) { b.set_http_client_hook({}); });
  auto fails = untrusted.check();
  ASSERT_FALSE(fails);
  EXPECT_EQ(fails.message(), "error sending request for url (" + url + ")");

  // The hook is emptied here too, so the success comes from the flag and not from the CA.
  auto accepting = make_updater({url}, "1.3.9", [](UpdaterBuilder& b, Config& c) {
    b.set_http_client_hook({});
    c.dangerous_accept_invalid_certs = true;
  });
  auto accepted = accepting.check();
  ASSERT_TRUE(accepted) << accepted.message();
  EXPECT_TRUE(accepted->has_value());

  // A trusted certificate for another host name.
  testing::WebServer other(certs_->other_host_cert(), certs_->server_key());
  other.routes().Get("/newer.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(manifest("1.4.0", "https://dl.example/x.tar.gz", "c2ln"), "application/json");
  });
  other.start();
  const std::string other_url = other.url("/newer.json");
  auto strict = make_updater({other_url});
  auto mismatch = strict.check();
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.message(), "error sending request for url (" + other_url + ")");

  // Only the host name check is switched off. The CA hook stays in place, so the certificate chain
  // is still verified.
  auto lenient = make_updater({other_url}, "1.3.9", [](UpdaterBuilder&, Config& c) {
    c.dangerous_accept_invalid_hostnames = true;
  });
  auto ok = lenient.check();
  ASSERT_TRUE(ok) << ok.message();
  EXPECT_TRUE(ok->has_value());
}

// The timeout has to cover the wait for the response head as well as the reading of the body.
// Where it strikes decides what follows: before a response the next endpoint is asked, after a 2xx
// head the check ends.
TEST_F(CheckTest, TimeoutBoundsTheWholeRequest) {
  // The head promises 100 bytes but the body stops after the first few, so the client has a status
  // and then waits in vain for the rest.
  serve_raw("/slow-body",
            "stall-after:HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"version\":");
  struct Case {
    const char* path;
    const char* error_kind;
  };
  const Case cases[] = {
      {"/stall", "error sending request"},
      {"/slow-body", "request or response body error"},
  };
  for (const auto& c : cases) {
    // The second endpoint would offer an update, so the outcome shows whether the loop went on to
    // it.
    Updater updater = make_updater({raw(c.path), https_->url("/newer.json")}, "1.3.9",
                                   [](UpdaterBuilder& b, Config&) { b.set_timeout_millis(300); });
    auto start = std::chrono::steady_clock::now();
    auto result = updater.check();
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (std::string(c.path) == "/stall") {
      // A request failure moves on to the next endpoint.
      ASSERT_TRUE(result) << result.message();
      EXPECT_TRUE(result->has_value());
    } else {
      // A 2xx whose body cannot be read ends the check.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.message(), std::string(c.error_kind) + " for url (" + raw(c.path) + ")");
    }
    // The limit is far above the 300 ms timeout, to allow for slow machines while still catching a
    // check that waits without end.
    EXPECT_LT(elapsed, std::chrono::seconds(20)) << c.path;  // not hung
  }
}

// A proxy set on the builder serves both schemes, but the evidence differs. A plain request is
// forwarded and reaches the server with the proxy's Via header. A TLS request goes through a
// CONNECT tunnel that the proxy cannot add headers to, so there its own log is searched.
TEST_F(CheckTest, ExplicitProxyCarriesEveryScheme) {
  testing::LogCapture log;
  Updater updater = make_updater({raw("/newer-plain")}, "1.3.9", [&](UpdaterBuilder& b, Config&) {
    b.set_proxy(url::Url::parse(proxy_->url()).value());
  });
  auto plain = updater.check();
  ASSERT_TRUE(plain) << plain.message();
  EXPECT_TRUE(plain->has_value());
  auto heads = raw_->request_heads();
  ASSERT_FALSE(heads.empty());
  EXPECT_NE(heads.back().find("tinyproxy"), std::string::npos) << heads.back();  // its Via header
  // The logged text is the parsed URL, which ends in a slash that proxy_->url() does not have.
  EXPECT_TRUE(log.contains(base::LogLevel::kDebug, "using proxy " + proxy_->url() + "/"));

  Updater tls = make_updater(
      {https_->url("/newer.json")}, "1.3.9",
      [&](UpdaterBuilder& b, Config&) { b.set_proxy(url::Url::parse(proxy_->url()).value()); });
  auto secure = tls.check();
  ASSERT_TRUE(secure) << secure.message();
  EXPECT_TRUE(secure->has_value());
  EXPECT_NE(proxy_->log().find("CONNECT localhost:" + std::to_string(https_->port())),
            std::string::npos)
      << proxy_->log();
}

// Covers the choice of proxy when none is set on the builder: the environment variables, their
// order, and what rules them out.
TEST_F(CheckTest, ProxyPrecedence) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool disable;
    bool through_proxy;
  };
  const std::string p = proxy_->url();
  // The ALL_PROXY at port 1 could not carry the request, so a successful check proves that
  // http_proxy was preferred. REQUEST_METHOD marks a CGI process, where HTTP_PROXY may come from a
  // client's own Proxy header, so the variable is ignored there.
  const Case cases[] = {
      {"upper-case HTTP_PROXY", {{"HTTP_PROXY", p}}, false, true},
      {"lower-case http_proxy", {{"http_proxy", p}}, false, true},
      {"ALL_PROXY", {{"ALL_PROXY", p}}, false, true},
      {"the scheme's own variable wins over ALL_PROXY",
       {{"ALL_PROXY", "http://127.0.0.1:1"}, {"http_proxy", p}},
       false,
       true},
      {"a proxy written without a scheme",
       {{"HTTP_PROXY", "127.0.0.1:" + std::to_string(proxy_->port())}},
       false,
       true},
      {"an unusable HTTP_PROXY falls back to http_proxy",
       {{"HTTP_PROXY", "::not a proxy::"}, {"http_proxy", p}},
       false,
       true},
      {"HTTPS_PROXY is not for http", {{"HTTPS_PROXY", p}}, false, false},
      {"NO_PROXY exempts the host", {{"HTTP_PROXY", p}, {"NO_PROXY", "127.0.0.1"}}, false, false},
      {"a CGI request's HTTP_PROXY is not trusted",
       {{"HTTP_PROXY", p}, {"REQUEST_METHOD", "GET"}},
       false,
       false},
      {"disabled proxies win over the environment",
       {{"HTTP_PROXY", p}, {"ALL_PROXY", p}},
       true,
       false},
      {"no proxy at all", {}, false, false},
  };
  for (const auto& c : cases) {
    // Set before the updater is built and kept until the end of the pass, so the variables hold
    // during both building and checking.
    testing::ScopedEnv env(c.env);
    Updater updater = make_updater({raw("/newer-plain")}, "1.3.9", [&](UpdaterBuilder& b, Config&) {
      // Passing false leaves the environment in charge, so the call can be made for each case.
      b.set_proxy_disabled(c.disable);
    });
    auto result = updater.check();
    ASSERT_TRUE(result) << c.what << ": " << result.message();
    auto heads = raw_->request_heads();
    ASSERT_FALSE(heads.empty());
    // Compares two truth values, so a proxy that was used against expectation fails just like one
    // that was not used. The last head belongs to this case because earlier ones are kept.
    EXPECT_EQ(heads.back().find("tinyproxy") != std::string::npos, c.through_proxy)
        << c.what << "\n"
        << heads.back();
  }

  // HTTPS_PROXY for https.
  testing::ScopedEnv env({{"HTTPS_PROXY", p}});
  // The proxy's log may already hold lines from the loop above, so only its growth shows that this
  // request passed through.
  const std::string log_before = proxy_->log();
  Updater tls = make_updater({https_->url("/newer.json")});
  ASSERT_TRUE(tls.check());
  EXPECT_GT(proxy_->log().size(), log_before.size());
}

// The ftp address is a valid URL, so setting it and building both succeed. The scheme is refused
// when check() sets up its client, and the text therefore names no request URL.
TEST_F(CheckTest, UnusableProxyIsABuilderError) {
  Updater updater =
      make_updater({https_->url("/newer.json")}, "1.3.9", [](UpdaterBuilder& b, Config&) {
        b.set_proxy(url::Url::parse("ftp://proxy.example/").value());
      });
  auto result = updater.check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.message(), "builder error");
}

TEST_F(CheckTest, TemplatedEndpointThatIsNoLongerAUrl) {
  // The filled-in endpoint fails to parse: the check ends with the URL
  // parser's text, before any request, the later endpoint's included.
  Updater updater = make_updater({"https://{{target}}.example/latest.json", raw("/echo")}, "1.3.9",
                                 [](UpdaterBuilder& b, Config&) { b.set_target("not a host"); });
  // The expected text is taken from the parser itself, so a change in its wording does not break
  // this test.
  const auto parsed = url::Url::parse("https://not a host.example/latest.json");
  ASSERT_FALSE(parsed);
  auto result = updater.check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.message(), parsed.message());
  EXPECT_TRUE(raw_->request_heads().empty());
}

}  // namespace
}  // namespace vq::updater
