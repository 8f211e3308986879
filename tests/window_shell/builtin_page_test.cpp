// The program's own pages: what they say, that everything from outside is
// escaped, and that they hold no script and no way past a refused
// certificate.

#include "window_shell/builtin_page.h"

#include <gtest/gtest.h>

namespace vq::window_shell {
namespace {

using namespace std::chrono_literals;

// An empty part is found in any text, so each expected phrase has to be non-empty to prove
// anything.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Both outside inputs are hostile here: the address tries to close the href attribute with a
// quote, and the failure text carries a tag of its own. They are protected in different ways, the
// text by html_escape and the address by URL serialization, so each has its own check.
TEST(BuiltinPage, EscapesWhatItShows) {
  EXPECT_EQ(html_escape(R"(<b a="1">'x' & y</b>)"),
            "&lt;b a=&quot;1&quot;&gt;&#39;x&#39; &amp; y&lt;/b&gt;");
  BuiltinPage page;
  page.kind = BuiltinPage::Kind::kUnreachable;
  page.reload_url = "http://localhost:3000/?q=\"><script>alert(1)</script>";
  page.failure = LoadFailure{LoadError::kConnectionReset, 0, "<img src=x onerror=alert(1)>"};
  const std::string html = builtin_page_html(page);
  // The needle has no closing bracket, so a tag with attributes would be found as well.
  EXPECT_FALSE(contains(html, "<script")) << html;
  EXPECT_FALSE(contains(html, "<img")) << html;
  // The two checks above would also pass if the message were dropped; this one proves it is shown,
  // as text.
  EXPECT_TRUE(contains(html, "&lt;img src=x onerror=alert(1)&gt;")) << html;
  // The link is the parsed, serialized address: quotes cannot leave the
  // attribute.
  EXPECT_TRUE(
      contains(html, R"(href="http://localhost:3000/?q=%22%3E%3Cscript%3Ealert(1)%3C/script%3E")"))
      << html;
}

TEST(BuiltinPage, ForbidsEveryScriptAndOnlyLinksToWebAddresses) {
  BuiltinPage page;
  page.kind = BuiltinPage::Kind::kPageStopped;
  // The address is well formed but not a web address, so the page must come out with no link at
  // all instead of one that runs code when clicked.
  page.reload_url = "javascript:alert(1)";
  const std::string html = builtin_page_html(page);
  // With default-src 'none' the engine refuses every kind of content that is not allowed by name,
  // and only inline styles are. Markup that slipped past the escaping still could not run a
  // script.
  EXPECT_TRUE(contains(html, "content=\"default-src 'none'; style-src 'unsafe-inline'\"")) << html;
  EXPECT_FALSE(contains(html, "href=")) << html;
}

// A page to build and the pieces of HTML that must each occur in it, in any order.
struct PageCase {
  BuiltinPage page;
  std::vector<std::string> says;
};

TEST(BuiltinPage, SaysWhatHappenedWhereAndWhatComesNext) {
  // Pauses are told in whole seconds, rounded up: 1500ms reads "2 seconds", so the page never
  // promises a retry too early. The 1s case expects "in 1 second." with its full stop, which "1
  // seconds." would not match. Text pieces are compared in escaped form, hence &#39; for the
  // apostrophe.
  const PageCase cases[] = {
      {{BuiltinPage::Kind::kUnreachable, "http://localhost:3000/app",
        LoadFailure{LoadError::kConnectionRefused, 0, "Could not connect: Connection refused"},
        WebProcessEnd::kCrashed, 2s},
       {"<title>Cannot reach localhost:3000</title>", "The connection was refused.",
        "Could not connect: Connection refused",
        "tries again in 2 seconds, and at once when the network comes back",
        R"(href="http://localhost:3000/app">Try again</a>)"}},
      {{BuiltinPage::Kind::kUnreachable, "https://velquin.app/",
        LoadFailure{LoadError::kHostNotFound, 0, ""}, WebProcessEnd::kCrashed, 1500ms},
       {"Cannot reach velquin.app", "The server&#39;s name could not be found.",
        "tries again in 2 seconds"}},
      {{BuiltinPage::Kind::kPageStopped, "https://velquin.app/inbox", LoadFailure{},
        WebProcessEnd::kCrashed, 5s},
       {"<h1>The page stopped</h1>", "ended unexpectedly", "reloads it by itself in 5 seconds",
        R"(href="https://velquin.app/inbox">Reload</a>)"}},
      {{BuiltinPage::Kind::kPageStopped, "https://velquin.app/", LoadFailure{},
        WebProcessEnd::kOutOfMemory, 1s},
       {"more memory", "in 1 second."}},
  };
  for (const auto& c : cases) {
    const std::string html = builtin_page_html(c.page);
    for (const auto& part : c.says) EXPECT_TRUE(contains(html, part)) << part << "\n" << html;
  }
}

TEST(BuiltinPage, ARefusedCertificateIsNamedAndOnlyCheckedAgain) {
  // The problems are bit flags, so one certificate can have several at once. The nullopt at the
  // end is the retry pause: without one the page must not announce a retry.
  BuiltinPage page{
      BuiltinPage::Kind::kCertificate, "https://localhost:8443/",
      LoadFailure{LoadError::kCertificate, kCertificateUnknownIssuer | kCertificateExpired, ""},
      WebProcessEnd::kCrashed, std::nullopt};
  const std::string html = builtin_page_html(page);
  EXPECT_TRUE(contains(html, "The connection to localhost:8443 is not secure")) << html;
  EXPECT_TRUE(contains(html,
                       "The server&#39;s certificate is not trusted: it is not signed by an "
                       "authority this computer trusts and it has expired."))
      << html;
  // One link, back to the same address, where the certificate is checked
  // again; nothing by itself.
  EXPECT_EQ(html.find("href="), html.rfind("href=")) << html;
  // find and rfind also agree when there is no link, both being npos; only together with this
  // check do they prove that there is exactly one.
  EXPECT_TRUE(contains(html, R"(href="https://localhost:8443/">Try again</a>)")) << html;
  // This is the wording of the automatic retry, as on the unreachable page; the link's own label,
  // "Try again", does not match it.
  EXPECT_FALSE(contains(html, "tries again")) << html;
}

TEST(BuiltinPage, CertificateProblemsAreListedInOneSentence) {
  // No flags end the sentence early, one follows a colon, and from two on the last is joined with
  // "and": three read "a, b and c". The apostrophes are plain here because escaping happens only
  // when the page is built.
  const std::pair<unsigned, std::string> cases[] = {
      {0, "The server's certificate is not trusted."},
      {kCertificateBadIdentity,
       "The server's certificate is not trusted: it was not issued for this server's name."},
      {kCertificateNotActivated | kCertificateRevoked | kCertificateInsecure,
       "The server's certificate is not trusted: it is not valid yet, it has been revoked and it "
       "uses an insecure algorithm."},
  };
  for (const auto& [problems, text] : cases) {
    EXPECT_EQ(describe_certificate_problems(problems), text);
  }
}

TEST(BuiltinPage, HostForDisplayKeepsTheNonDefaultPort) {
  // A port is shown only where it differs from the scheme's default: 3000 stays for http, 443 goes
  // for https. An address without a host, such as about:blank, is shown whole.
  EXPECT_EQ(host_for_display("http://localhost:3000/x"), "localhost:3000");
  EXPECT_EQ(host_for_display("https://velquin.app:443/"), "velquin.app");
  EXPECT_EQ(host_for_display("about:blank"), "about:blank");
}

}  // namespace
}  // namespace vq::window_shell
