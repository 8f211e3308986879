// Answers of the program's own content scheme, from an asset table.

#include "runtime/asset_server.h"

#include <gtest/gtest.h>

namespace vq::runtime {
namespace {

// Turns body bytes into a string so that a mismatch prints as readable text.
std::string text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(AssetServer, AnswersFromTheTableAndNotFoundOtherwise) {
  // Static storage keeps these bytes alive for the whole test, since the table entries below are
  // made from a pointer and a length.
  static constexpr std::string_view kPage = "<p>hi</p>";
  static constexpr std::string_view kScript = "x()";
  runtime::AssetTable assets;
  assets.files["index.html"] = {reinterpret_cast<const uint8_t*>(kPage.data()), kPage.size()};
  // Table keys are decoded paths without a leading slash, so this one holds a real space where the
  // request has %20.
  assets.files["js/a b.js"] = {reinterpret_cast<const uint8_t*>(kScript.data()), kScript.size()};

  struct Case {
    std::string method, url;
    uint16_t status;
    std::string type, body;
  };
  // An empty path means index.html, and the query and fragment are dropped before the lookup. HEAD
  // keeps the status and type of GET but has no body. The lookup comes before the method check:
  // POST gives 405 for an existing asset but 404 for a missing one. The host has to match exactly,
  // so LOCALHOST finds nothing.
  const std::vector<Case> cases = {
      {"GET", "quarn://localhost/", 200, "text/html", "<p>hi</p>"},
      {"GET", "quarn://localhost", 200, "text/html", "<p>hi</p>"},
      {"GET", "quarn://localhost/index.html?v=1#top", 200, "text/html", "<p>hi</p>"},
      {"GET", "quarn://localhost/js/a%20b.js", 200, "text/javascript", "x()"},
      {"HEAD", "quarn://localhost/js/a%20b.js", 200, "text/javascript", ""},
      {"POST", "quarn://localhost/index.html", 405, "text/plain", "only GET and HEAD are allowed"},
      {"GET", "quarn://localhost/missing.css", 404, "text/plain", "asset not found: missing.css"},
      {"POST", "quarn://localhost/missing", 404, "text/plain", "asset not found: missing"},
      {"GET", "quarn://elsewhere/index.html", 404, "text/plain", "asset not found: index.html"},
      {"GET", "quarn://LOCALHOST/index.html", 404, "text/plain", "asset not found: index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.url);
    auto response = runtime::answer_asset_request(
        assets, window_shell::UriSchemeRequest{c.method, c.url, {}, {}, "main"});
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.content_type, c.type);
    EXPECT_EQ(text(response.body), c.body);
    // Expected on the 404 and 405 answers as well as on the successes; an absent header becomes an
    // empty string and fails the comparison.
    EXPECT_EQ(response.headers.get("Access-Control-Allow-Origin").value_or(""), "*");
  }
  // The program's own table is empty: nothing is ever found.
  EXPECT_EQ(runtime::answer_asset_request(runtime::AssetTable{},
                                          {"GET", "quarn://localhost/", {}, {}, "main"})
                .status,
            404);
}

}  // namespace
}  // namespace vq::runtime
