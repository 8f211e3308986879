/*
 * Builds the JavaScript text that hands a result to a numbered page callback. JSON text goes in
 * either as a plain expression or, when large, as a quoted string for JSON.parse; raw bytes become
 * an array of decimal numbers. The response builder picks the callback id and the encoding from
 * the kind of result, and sizes are estimated beforehand to limit reallocation.
 */
#include "bridge/callback_script.h"

#include <fmt/format.h>

#include "json/text.h"

namespace vq::bridge {

namespace {

constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";       // U+2028
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";  // U+2029

// Near the end of the text compare sees fewer than 3 bytes and reports a difference, so a cut-off
// sequence is not read past the end.
bool is_line_separator_at(std::string_view text, std::size_t i) {
  return text.compare(i, 3, kLineSeparator) == 0 || text.compare(i, 3, kParagraphSeparator) == 0;
}

// Must count exactly what append_escaped writes, since the choice of form and the reservation both
// rest on it.
std::size_t escaped_size(std::string_view text) {
  std::size_t n = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' || c == '\'' || c == '\n' || c == '\r') {
      n += 1;
    } else if (c == '\xE2' && is_line_separator_at(text, i)) {
      n += 3;  // 3 bytes become the 6 of "\u2028"
      i += 2;
    }
  }
  return n;
}

void append_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      // Doubling the backslash lets JSON's own escapes survive the JavaScript string literal and
      // reach JSON.parse intact.
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Older JavaScript engines treat these two characters as line ends, which would break a
        // quoted literal.
        if (c == '\xE2' && is_line_separator_at(text, i)) {
          out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += c;
        }
    }
  }
}

}  // namespace

void append_json_expression(std::string& out, std::string_view json_text) {
  // The size test comes first, so front() is not called on empty text.
  if (json_text.size() > kJsonParseThreshold &&
      (json_text.front() == '{' || json_text.front() == '[')) {
    std::size_t escaped = escaped_size(json_text);
    if (escaped < kJsonParseMaxEscaped) {
      // The 14 covers the 12 characters of the opening and the 2 of the closing.
      out.reserve(out.size() + escaped + 14);
      out += "JSON.parse('";
      append_escaped(out, json_text);
      out += "')";
      return;
    }
  }
  out += json_text;
}

std::string json_expression(std::string_view json_text) {
  std::string out;
  append_json_expression(out, json_text);
  return out;
}

void append_byte_array_json(std::string& out, std::span<const std::uint8_t> bytes) {
  // A byte takes at most three digits and a comma.
  out.reserve(out.size() + bytes.size() * 4 + 2);
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ',';
    unsigned b = bytes[i];
    // The tests use the whole value, so inner zeros stay: 207 gives 2, 0, 7, while 7 gives one
    // digit.
    if (b >= 100) out += static_cast<char>('0' + b / 100);
    if (b >= 10) out += static_cast<char>('0' + b / 10 % 10);
    out += static_cast<char>('0' + b % 10);
  }
  out += ']';
}

std::string byte_array_json(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_byte_array_json(out, bytes);
  return out;
}

namespace {
constexpr std::string_view kRunCallback = "window.__QUARN_INTERNALS__.runCallback(";
}  // namespace

std::string run_callback_script(std::uint32_t id, std::string_view value_expression) {
  std::string out;
  out.reserve(value_expression.size() + 64);
  out += kRunCallback;
  out += std::to_string(id);
  out += ", ";
  out += value_expression;
  out += ')';
  return out;
}

std::string response_script(std::uint32_t callback, std::uint32_t error,
                            const InvokeResponse& response) {
  std::string out;
  auto open = [&](std::uint32_t id, std::size_t value_size) {
    out.reserve(value_size + 64);
    out += kRunCallback;
    out += std::to_string(id);
    out += ", ";
  };
  if (auto* json = std::get_if<JsonResult>(&response)) {
    open(callback, json->text.size());
    append_json_expression(out, json->text);
  } else if (auto* bytes = std::get_if<BytesResult>(&response)) {
    open(callback, bytes->bytes.size() * 4);
    append_byte_array_json(out, bytes->bytes);
  } else {
    // A failure goes to the error callback instead, its value first turned into JSON text.
    std::string text = json::dump(std::get<ErrorResult>(response).value);
    open(error, text.size());
    append_json_expression(out, text);
  }
  out += ')';
  return out;
}

}  // namespace vq::bridge
