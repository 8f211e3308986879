/*
 * Turns a failure description into one complete HTML document, held in a string. The page's kind
 * picks the title, a marker word and the body, which is put together from small fragments. Each
 * fragment helper escapes its own text, while the title stays raw until the final assembly, so
 * every piece of text is escaped exactly once. A helper with nothing to show returns an empty
 * string, which lets the assembly append results without checking them.
 */
#include "window_shell/builtin_page.h"

#include <fmt/format.h>

#include <algorithm>

#include "url/url.h"

namespace vq::window_shell {

namespace {

// No script, nothing fetched: styles inline only.
constexpr const char kHead[] = R"(<!doctype html>
<html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width">
<title>{title}</title>
<style>
body {{ font: 15px/1.5 system-ui, sans-serif; color: #222; background: #f6f6f6; margin: 0; }}
main {{ max-width: 36em; margin: 18vh auto 0; padding: 0 1.5em; }}
h1 {{ font-size: 1.5em; font-weight: 600; margin: 0 0 .6em; }}
.detail {{ color: #666; font-size: .9em; }}
a.action {{ display: inline-block; margin-top: 1em; padding: .45em 1.3em; border-radius: 6px;
  background: #2d6ad6; color: #fff; text-decoration: none; }}
@media (prefers-color-scheme: dark) {{
  body {{ color: #ddd; background: #1e1e1e; }} .detail {{ color: #999; }} }}
</style></head>
<body><main data-page="{kind}">
)";

// Rounds up to whole seconds and never goes below one: 1500 ms gives (1500 + 999) / 1000 = 2, and
// 0 ms gives "1 second".
std::string seconds_text(std::chrono::milliseconds delay) {
  const auto seconds = std::max<long long>(1, (delay.count() + 999) / 1000);
  return seconds == 1 ? "1 second" : fmt::format("{} seconds", seconds);
}

// `css_class` goes into the markup unescaped, so pass only fixed names. Empty text yields no
// paragraph at all, as when the engine left no message.
std::string paragraph(std::string_view text, std::string_view css_class = {}) {
  if (text.empty()) return {};
  if (css_class.empty()) return fmt::format("<p>{}</p>\n", html_escape(text));
  return fmt::format("<p class=\"{}\">{}</p>\n", css_class, html_escape(text));
}

// Only a web address becomes a link: nothing else may run from this page.
std::string reload_link(std::string_view url, std::string_view label) {
  auto parsed = url::Url::parse(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return {};
  // The link uses the parser's form of the address, not the input text. Escaping quotes keeps it
  // inside the href attribute.
  return fmt::format("<p><a class=\"action\" id=\"reload\" href=\"{}\">{}</a></p>\n",
                     html_escape(parsed->href()), html_escape(label));
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersand of an added reference is not escaped again: `a<b`
  // becomes `a&lt;b`. UTF-8 bytes above ASCII pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string host_for_display(std::string_view url) {
  auto parsed = url::Url::parse(url);
  // The result is plain text, not HTML; a caller must escape it before placing it in markup.
  if (!parsed || !parsed->host || parsed->host->empty()) return std::string(url);
  return parsed->host_and_port();
}

std::string builtin_page_html(const BuiltinPage& page) {
  const std::string host = host_for_display(page.reload_url);
  std::string title;
  std::string kind;
  std::string body;
  switch (page.kind) {
    case BuiltinPage::Kind::kPageStopped:
      title = "The page stopped";
      kind = "stopped";
      body += paragraph(page.end == WebProcessEnd::kOutOfMemory
                            ? "It needed more memory than it could get, and was ended."
                            : "The process that showed it ended unexpectedly.");
      body += paragraph("It stopped again soon after it was reloaded.");
      // Without a retry time the sentence is left out, and the page promises no reload of its own.
      if (page.retry_in) {
        body += paragraph("Velquin reloads it by itself in " + seconds_text(*page.retry_in) + ".");
      }
      body += reload_link(page.reload_url, "Reload");
      break;
    case BuiltinPage::Kind::kUnreachable:
      title = "Cannot reach " + host;
      kind = "unreachable";
      body += paragraph(describe_load_error(page.failure.error));
      body += paragraph(page.failure.engine_message, "detail");
      if (page.retry_in) {
        body += paragraph("Velquin tries again in " + seconds_text(*page.retry_in) +
                          ", and at once when the network comes back.");
      }
      body += reload_link(page.reload_url, "Try again");
      break;
    case BuiltinPage::Kind::kCertificate:
      title = "The connection to " + host + " is not secure";
      kind = "certificate";
      body += paragraph(describe_certificate_problems(page.failure.certificate_problems));
      body += paragraph(
          "Velquin does not show pages from a server whose identity it cannot verify. Someone may "
          "be intercepting the connection, or the server may be misconfigured.");
      body += paragraph(page.failure.engine_message, "detail");
      body += reload_link(page.reload_url, "Try again");
      break;
  }
  // The title lands in both the title element and the heading, and may hold a host taken from the
  // address, so it is escaped for each.
  std::string html =
      fmt::format(kHead, fmt::arg("title", html_escape(title)), fmt::arg("kind", kind));
  html += fmt::format("<h1>{}</h1>\n", html_escape(title));
  // Already markup with its texts escaped; escaping it here would show the tags as text.
  html += body;
  html += "</main></body></html>\n";
  return html;
}

}  // namespace vq::window_shell
