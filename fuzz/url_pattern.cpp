// Fuzzes URL patterns and their regular-expression engine: arbitrary pattern
// text is compiled and matched against arbitrary URL text. Beyond not
// crashing, hanging or recursing deeply, the matcher's answers must agree:
// test() with exec(), and the parsed-URL fast path with the string path.
//
// Input layout: byte 0 picks the mode; the rest is "pattern\nurl".

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "regex/regex.h"
#include "url/pattern/pattern.h"
#include "url/url.h"

namespace {

using vq::base::Result;
using vq::regex::PatternRegex;
using vq::url::Url;
using vq::url::pattern::UrlPattern;
using vq::url::pattern::UrlPatternInit;

// The views need not end in a null byte, so each is printed with an explicit length.
[[noreturn]] void fail(const char* what, std::string_view pattern, std::string_view url) {
  std::fprintf(stderr, "%s\n  pattern: %.*s\n  url: %.*s\n", what, static_cast<int>(pattern.size()),
               pattern.data(), static_cast<int>(url.size()), url.data());
  std::abort();
}

// Checks one compiled pattern against the same text given as a string, a parsed URL, a string with
// a base, and an init. It separates "no match", a normal result, from an error, which string input
// must not cause even when the text is no URL.
void exercise(const UrlPattern& p, std::string_view pattern, std::string_view url_text) {
  const std::string url(url_text);
  auto tested = p.test(url);
  auto executed = p.exec(url);
  if (!tested.ok() || !executed.ok()) fail("string input reported an error", pattern, url);
  if (*tested != executed->has_value()) fail("test() and exec() disagree", pattern, url);
  // Runs only when the text parses as a URL by itself; otherwise there is no parsed form to
  // compare with.
  if (auto parsed = Url::parse(url); parsed.ok() && p.test(*parsed) != *tested) {
    fail("parsed-URL test() disagrees with string test()", pattern, url);
  }
  auto relative = p.test(url, std::string_view("https://example.com/base/"));
  if (!relative.ok()) fail("string input with base reported an error", pattern, url);

  UrlPatternInit init;
  // The raw text serves as both pathname and search; the other components stay unset.
  init.pathname = url;
  init.search = url;
  auto by_init = p.test(init);
  auto exec_init = p.exec(init);
  if (!by_init.ok() || !exec_init.ok()) fail("init input reported an error", pattern, url);
  if (*by_init != exec_init->has_value()) fail("test() and exec() disagree on init", pattern, url);
  // A base URL is allowed beside string input only, so this call has to report an error whether or
  // not the pattern would match.
  if (p.test(init, std::string_view("https://example.com/")).ok()) {
    fail("init input with base URL was accepted", pattern, url);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t newline = rest.find('\n');
  std::string_view pattern = rest.substr(0, newline);
  std::string_view url =
      newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);

  // This mode drives the regex engine directly, without a URL pattern around it. The top bit of
  // the same byte sets the compile option: 6 leaves it off, while 132 (0x84), also 6 modulo 7,
  // turns it on.
  if (mode % 7 == 6) {
    auto re = PatternRegex::compile(pattern, {(mode & 0x80) != 0});
    if (re.ok()) {
      auto caps = re->exec(url);
      if (caps.has_value() != re->test(url)) fail("regex test() and exec() disagree", pattern, url);
      if (caps) {
        for (const auto& c : *caps) {
          // Captures are begin and end offsets into the text. An end equal to the size is valid,
          // and unset captures are skipped.
          if (c && (c->first > c->second || c->second > url.size())) {
            fail("capture outside the input", pattern, url);
          }
        }
      }
    }
    return 0;
  }

  // Placeholder error that each case below replaces; the default case is reached only by remainder
  // 5, since 6 has already returned.
  Result<UrlPattern> p = vq::base::make_error("unset");
  UrlPatternInit init;
  switch (mode % 7) {
    case 0:
      p = UrlPattern::create(pattern);
      break;
    case 1:
      p = UrlPattern::create(pattern, std::string_view("https://example.com/a/"));
      break;
    case 2:
      p = UrlPattern::parse_widened(pattern);
      break;
    case 3:
      init.protocol = "https";
      init.pathname = std::string(pattern);
      p = UrlPattern::create(init);
      break;
    case 4:
      init.hostname = std::string(pattern);
      init.search = std::string(pattern);
      // One text has to compile as both hostname and search here, so a pattern invalid for either
      // yields no match run.
      p = UrlPattern::create(init, {true});
      break;
    default:
      init.protocol = std::string(pattern);
      init.pathname = std::string(pattern);
      init.hash = std::string(pattern);
      p = UrlPattern::create(init);
      break;
  }
  if (p.ok()) exercise(*p, pattern, url);
  return 0;
}
