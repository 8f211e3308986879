// Which URLs the page may open: scope entries as the permission data writes
// them, deny before allow, and the `app` rules for `with`.

#include "bridge/opener/url_scope.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace vq::bridge {
namespace {

using nlohmann::json;
using With = std::optional<std::string>;

// Builds opener scopes from JSON entry lists and compares the verdict on a URL and an optional
// `with` value against literal refusal texts. Entries pass through scope_of, which parses both
// lists with read_opener_scope, then through verdict, which flattens the status of
// check_url_allowed to a string, so admission and exact wording are checked by one comparison. The
// parse-error test calls read_opener_scope directly, because scope_of records a failure when
// parsing fails. The last test takes its allow list from the permission file in the source tree,
// so an edit to that file can change its outcome.
opener::OpenerScope scope_of(const json& allow, const json& deny = json::array()) {
  auto scope = opener::read_opener_scope(std::vector<json>(allow.begin(), allow.end()),
                                         std::vector<json>(deny.begin(), deny.end()), {});
  // ASSERT_TRUE does not compile in a function that returns a value, so a parse failure is
  // recorded here and the caller goes on with a default-constructed scope.
  EXPECT_TRUE(scope.ok()) << scope.message();
  return scope.ok() ? std::move(scope).value() : opener::OpenerScope{};
}

// The verdict as the page sees it: "" when allowed, else the refusal text.
std::string verdict(const opener::OpenerScope& scope, const std::string& url, const With& with) {
  auto status = opener::check_url_allowed(scope, url, with);
  return status ? "" : status.message();
}

// A missing `app` and `app: true` differ only once an application is named: "firefox" is refused
// by the first and admitted by the second. A text value needs a `with` of exactly the same text,
// so "Firefox" and "firefox " both fail against "firefox".
TEST(UrlScope, AppRuleDecidesWhichWithValuesAnEntryAdmits) {
  struct Case {
    json app;  // null: no `app` key
    With with;
    bool admitted;
  };
  const Case cases[] = {
      {nullptr, std::nullopt, true},
      {nullptr, "firefox", false},
      {true, std::nullopt, true},
      {true, "firefox", true},
      {false, std::nullopt, false},
      {false, "firefox", false},
      {"firefox", "firefox", true},
      {"firefox", std::nullopt, false},
      {"firefox", "Firefox", false},
      {"firefox", "firefox ", false},
      {"", "", true},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    json entry = {{"url", "https://*"}};
    // Null only marks the row without the key. Copying it into the entry would test an explicit
    // null `app` instead of an absent one.
    if (!c.app.is_null()) entry["app"] = c.app;
    SCOPED_TRACE(entry.dump() + " with " + c.with.value_or("(none)"));
    const auto scope = scope_of(json::array({entry}));
    EXPECT_EQ(verdict(scope, "https://a.test/", c.with).empty(), c.admitted);
  }
}

TEST(UrlScope, Verdicts) {
  struct Case {
    const char* name;
    json allow;
    json deny;
    std::string url;
    With with;
    std::string expected;  // "" = allowed
  };
  // The outer braces are the element list, the middle ones an object and the inner ones a key with
  // its value. With one level less, the element would become an array of two strings instead of an
  // object.
  const json https_any = json::array({{{"url", "https://*"}}});
  const Case cases[] = {
      {"no entries refuse everything", json::array(), json::array(), "https://velquin.app/x",
       std::nullopt, "Not allowed to open url https://velquin.app/x"},
      {"the refusal names with", json::array(), json::array(), "https://velquin.app/x", "Safari",
       "Not allowed to open url https://velquin.app/x with Safari"},
      {"https://* admits any https URL", https_any, json::array(), "https://a.test/p?q=1#f",
       std::nullopt, ""},
      {"but not with an application", https_any, json::array(), "https://a.test/", "firefox",
       "Not allowed to open url https://a.test/ with firefox"},
      {"and not http", https_any, json::array(), "http://a.test/", std::nullopt,
       "Not allowed to open url http://a.test/"},
      {"matching is case-sensitive", https_any, json::array(), "HTTPS://a.test/", std::nullopt,
       "Not allowed to open url HTTPS://a.test/"},
      {"a matching deny wins", https_any, json::array({{{"url", "https://evil.test/*"}}}),
       "https://evil.test/x", std::nullopt, "Not allowed to open url https://evil.test/x"},
      {"a deny that does not admit with leaves the call to the allow list",
       json::array({{{"url", "https://*"}, {"app", true}}}),
       json::array({{{"url", "https://evil.test/*"}}}), "https://evil.test/x", "firefox", ""},
      {"a deny with app true refuses calls with and without", https_any,
       json::array({{{"url", "https://evil.test/*"}, {"app", true}}}), "https://evil.test/x",
       std::nullopt, "Not allowed to open url https://evil.test/x"},
      {"* crosses path segments and reaches into the query",
       json::array({{{"url", "https://velquin.app/*"}}}), json::array(),
       "https://velquin.app/a/b/c?next=https://x.test/", std::nullopt, ""},
      {"a host pattern does not admit a longer host",
       json::array({{{"url", "https://velquin.app/*"}}}), json::array(),
       "https://velquin.app.evil.test/", std::nullopt,
       "Not allowed to open url https://velquin.app.evil.test/"},
      {"the text is compared as given, not normalised",
       json::array({{{"url", "https://velquin.app/*"}}}), json::array(), "https://VELQUIN.app/",
       std::nullopt, "Not allowed to open url https://VELQUIN.app/"},
      {"the first admitting entry is enough",
       json::array({{{"url", "https://*"}, {"app", false}}, {{"url", "https://*"}}}), json::array(),
       "https://a.test/", std::nullopt, ""},
      {"path entries do not admit URLs", json::array({{{"path", "/**"}, {"app", true}}}),
       json::array(), "/etc/passwd", std::nullopt, "Not allowed to open url /etc/passwd"},
      {"? is one character", json::array({{{"url", "tel:+4?"}}}), json::array(), "tel:+41",
       std::nullopt, ""},
      {"[...] is one character of the class", json::array({{{"url", "https://[ab].test/"}}}),
       json::array(), "https://c.test/", std::nullopt, "Not allowed to open url https://c.test/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The scope is built inside the trace, so an entry that fails to parse is also reported under
    // the row's name. For the longer-host row, the pattern's slash after `velquin.app` meets the
    // dot of `.evil.test`, which is why `*` never gets to match the rest.
    EXPECT_EQ(verdict(scope_of(c.allow, c.deny), c.url, c.with), c.expected);
  }
}

// One unreadable entry must give the same text whichever list holds it, so each row is parsed
// twice.
TEST(UrlScope, EntriesThatDoNotReadAreScopeErrors) {
  struct Case {
    json entry;
    std::string expected;
  };
  const Case cases[] = {
      {{{"url", 5}}, "error deserializing scope: invalid type: integer `5`, expected a string"},
      {{{"url", "https://*"}, {"app", 1}},
       "error deserializing scope: invalid type: integer `1`, expected a boolean or a string"},
      {{{"other", "x"}}, "error deserializing scope: expected a map with a `url` or a `path`"},
      {"https://*",
       "error deserializing scope: invalid type: string \"https://*\", expected a map with a "
       "`url` or a `path`"},
      {{{"path", "$NOPE/x"}}, "error deserializing scope: unknown path variable `$NOPE`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.dump());
    // In either list.
    auto as_allow = opener::read_opener_scope({c.entry}, {}, {});
    // Ends the whole test, not just this row, since the message comparison means nothing when the
    // entry was read.
    ASSERT_FALSE(as_allow.ok());
    EXPECT_EQ(as_allow.message(), c.expected);
    // The allow entry is readable, so the error can only come from the deny list.
    auto as_deny = opener::read_opener_scope({{{"url", "https://*"}}}, {c.entry}, {});
    ASSERT_FALSE(as_deny.ok());
    EXPECT_EQ(as_deny.message(), c.expected);
  }
}

// The opener's shipped `allow-default-urls` permission, read from the
// permission data the program is built with.
opener::OpenerScope default_urls_scope() {
  // If the file cannot be opened, json::parse meets an empty input and throws, which fails the
  // test.
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/src/config/permissions/opener.json");
  const json data = json::parse(in);
  // The at() calls throw when a key is missing, whereas operator[] on a const object requires the
  // key to exist. Only the allow list is taken, so a deny list beside it would not count here.
  const json& allow = data.at("permissions").at("allow-default-urls").at("scope").at("allow");
  return scope_of(allow);
}

TEST(UrlScope, DefaultUrlsAdmitMailTelephoneAndWebLinksWithTheDefaultHandlerOnly) {
  const opener::OpenerScope scope = default_urls_scope();
  for (const char* url : {"mailto:someone@velquin.app", "tel:+41 44 000 00 00",
                          "http://example.test/", "https://example.test/a?b#c"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(verdict(scope, url, std::nullopt), "");
    EXPECT_EQ(verdict(scope, url, "firefox"),
              std::string("Not allowed to open url ") + url + " with firefox");
  }
  // Some of these are near misses of admitted forms: `https:/one-slash` lacks the second slash and
  // `MAILTO:x@y` differs from the mail scheme only in case.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.test/",
                          "velquin://auth/callback", "smb://host/share", "/etc/passwd",
                          "https:/one-slash", "MAILTO:x@y"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(verdict(scope, url, std::nullopt), std::string("Not allowed to open url ") + url);
  }
}

}  // namespace
}  // namespace vq::bridge
