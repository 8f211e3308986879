/*
 * Parses semantic versions, prints them and puts them in order. The parser walks the text once,
 * and its steps return an error or nothing, so run stops at the first fault and names the part it
 * was in. Identifiers stay text, which lets numeric ones exceed 64 bits and lets to_string give
 * back build numbers with their leading zeros. Ordering goes through the three numbers, then the
 * pre-release list, then the build list.
 */
#include "base/semver.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "base/ascii.h"

namespace vq::base {
namespace {

enum class Part { kMajor, kMinor, kPatch, kPre, kBuild };

const char* part_name(Part part) {
  switch (part) {
    case Part::kMajor:
      return "major version number";
    case Part::kMinor:
      return "minor version number";
    case Part::kPatch:
      return "patch version number";
    case Part::kPre:
      return "pre-release identifier";
    case Part::kBuild:
      return "build metadata";
  }
  return "";
}

// The offending byte, quoted, as readable as a single byte allows.
std::string quote(char c) {
  // Where char is signed, bytes from 0x80 up would be negative; as unsigned they print as two hex
  // digits, such as \xFF.
  auto b = static_cast<unsigned char>(c);
  if (c == '\'' || c == '\\') return fmt::format("'\\{}'", c);
  if (b >= 0x20 && b < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("'\\x{:02X}'", b);
}

bool is_identifier_char(char c) {
  return is_ascii_digit(c) || is_ascii_alpha(c) || c == '-';
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_ascii_digit(c); });
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<Version> run() {
    if (text_.empty()) return make_error("empty string, expected a semver version");
    Version v;
    if (auto e = number(Part::kMajor, v.major)) return *e;
    if (auto e = dot(Part::kMajor, Part::kMinor)) return *e;
    if (auto e = number(Part::kMinor, v.minor)) return *e;
    if (auto e = dot(Part::kMinor, Part::kPatch)) return *e;
    if (auto e = number(Part::kPatch, v.patch)) return *e;
    // Remembers the last part read, so that a stray character is reported as coming after it.
    Part last = Part::kPatch;
    if (peek() == '-') {
      ++pos_;
      if (auto e = identifiers(Part::kPre, v.pre)) return *e;
      last = Part::kPre;
    }
    if (peek() == '+') {
      ++pos_;
      if (auto e = identifiers(Part::kBuild, v.build)) return *e;
      last = Part::kBuild;
    }
    if (!at_end()) {
      return make_error(
          fmt::format("unexpected character {} after {}", quote(text_[pos_]), part_name(last)));
    }
    return v;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // The end reads as a zero byte, which matches none of the separators tested for; a real zero
  // byte in the text is still caught by the at_end check in run.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  std::optional<Error> number(Part part, std::uint64_t& out) {
    if (at_end()) return end_error(part);
    if (!is_ascii_digit(text_[pos_])) return unexpected_in(part);
    // A lone 0 is a valid number, so only a zero with another digit behind it is refused: 0
    // passes, 01 does not.
    if (text_[pos_] == '0' && pos_ + 1 < text_.size() && is_ascii_digit(text_[pos_ + 1])) {
      return make_error(fmt::format("invalid leading zero in {}", part_name(part)));
    }
    std::uint64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    while (!at_end() && is_ascii_digit(text_[pos_])) {
      auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tested before multiplying, so value cannot wrap. With value 1844674407370955161 a next
      // digit 5 just fits the maximum, while 6 lowers the bound to 1844674407370955160 and is
      // refused.
      if (value > (kMax - digit) / 10) {
        return make_error(fmt::format("value of {} exceeds {}", part_name(part), kMax));
      }
      value = value * 10 + digit;
      ++pos_;
    }
    out = value;
    return std::nullopt;
  }

  // The '.' between two numbers; a missing one is blamed on what precedes it,
  // running out of input on what should follow.
  std::optional<Error> dot(Part before, Part after) {
    // So "1.2" fails while parsing the patch number, whereas "1x" fails after the major number.
    if (at_end()) return end_error(after);
    if (text_[pos_] != '.') {
      return make_error(
          fmt::format("unexpected character {} after {}", quote(text_[pos_]), part_name(before)));
    }
    ++pos_;
    return std::nullopt;
  }

  // Reads identifiers separated by dots and stops, without consuming it, at the first character
  // that cannot continue the list; run decides whether that is a '+', the end or a fault. At least
  // one identifier is required, and none may be empty, so "1.0.0-", "1.0.0-a." and "1.0.0-a..b"
  // all fail.
  std::optional<Error> identifiers(Part part, std::vector<std::string>& out) {
    while (true) {
      std::size_t start = pos_;
      while (!at_end() && is_identifier_char(text_[pos_])) ++pos_;
      std::string_view ident = text_.substr(start, pos_ - start);
      if (ident.empty()) {
        if (!at_end() && text_[pos_] != '.' && text_[pos_] != '+') return unexpected_in(part);
        return make_error(fmt::format("empty identifier segment in {}", part_name(part)));
      }
      // The rule covers only purely numeric pre-release identifiers: 01 is refused, while 0 and 0a
      // pass, as does 01 in build metadata.
      if (part == Part::kPre && ident.size() > 1 && ident[0] == '0' && all_digits(ident)) {
        return make_error(fmt::format("invalid leading zero in {}", part_name(part)));
      }
      out.emplace_back(ident);
      if (peek() != '.') return std::nullopt;
      ++pos_;
    }
  }

  Error end_error(Part part) const {
    return make_error(fmt::format("unexpected end of input while parsing {}", part_name(part)));
  }
  Error unexpected_in(Part part) const {
    return make_error(fmt::format("unexpected character {} while parsing {}", quote(text_[pos_]),
                                  part_name(part)));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool a_num = all_digits(a);
  bool b_num = all_digits(b);
  if (a_num && b_num) {
    // Values of any size: without leading zeros, the longer is larger, and
    // equal lengths compare as text. Equal values: more zeros is greater.
    std::string_view a_sig = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    // For a text of zeros only, the search returns npos; the min turns that into the length,
    // leaving an empty string that ranks below every other number.
    std::string_view b_sig = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (auto c = a_sig.size() <=> b_sig.size(); c != 0) return c;
    if (auto c = a_sig <=> b_sig; c != 0) return c;
    // Keeps texts of equal value apart, which build metadata can contain: 01 ranks above 1.
    return a.size() <=> b.size();
  }
  // A number ranks below a textual identifier, so 1.0.0-1 comes before 1.0.0-alpha.
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;  // char_traits<char> compares as unsigned bytes
}

std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // With the shared identifiers equal, the longer list is greater: alpha comes before alpha.1.
  return a.size() <=> b.size();
}

void append_joined(std::string& out, char lead, const std::vector<std::string>& idents) {
  if (idents.empty()) return;
  out += lead;
  for (std::size_t i = 0; i < idents.size(); ++i) {
    if (i > 0) out += '.';
    out += idents[i];
  }
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  return Parser(text).run();
}

Result<Version> Version::parse_v_prefixed(std::string_view text) {
  // Drops every leading v, so "vv1.2.3" parses too. Text that is empty or only v's gives npos, cut
  // to the length, and parse then reports an empty string.
  std::size_t skip = text.find_first_not_of('v');
  return parse(text.substr(std::min(skip, text.size())));
}

std::string Version::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  append_joined(out, '-', pre);
  append_joined(out, '+', build);
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its own pre-releases. This has to be settled before compare_lists, which
  // would put the empty list first.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_lists(a.pre, b.pre); c != 0) return c;
  // Semantic versioning gives build metadata no precedence; here it breaks ties, and having none
  // ranks lowest, so 1.0.0 comes before 1.0.0+1.
  return compare_lists(a.build, b.build);
}

}  // namespace vq::base
