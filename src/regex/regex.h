#pragma once
// Regular expressions for URL patterns: the ECMAScript syntax with the "v"
// (unicodeSets) flag, matched on code points by a Pike VM. Matching takes time
// linear in the input (times the program size) and never recurses over the
// input, so a hostile URL cannot stall or overflow the stack. Constructs that
// need backtracking (lookaround, backreferences) are refused at compile time,
// and the compiled program has a fixed size bound.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vq::regex {

namespace detail {
struct Program;
}

struct PatternRegexOptions {
  bool ignore_case = false;
};

class PatternRegex {
 public:
  using Options = PatternRegexOptions;
  // Byte offsets [first, second) of a group in the input.
  using Span = std::pair<size_t, size_t>;
  // Element 0 is the whole match; a group that took no part is nullopt.
  using Captures = std::vector<std::optional<Span>>;

  // RegExpCreate(pattern, "v" or "vi"): https://tc39.es/ecma262/#sec-regexpcreate
  static base::Result<PatternRegex> compile(std::string_view pattern, Options options = {});

  // Number of capturing groups, not counting the whole match.
  size_t group_count() const;

  // Finds the first match as ECMAScript's RegExp exec does (no global or
  // sticky flag). The input is UTF-8; a malformed byte reads as U+FFFD.
  // https://tc39.es/ecma262/#sec-regexpbuiltinexec
  // NOTE: spans are byte offsets into the UTF-8 input, where ECMAScript gives
  // indexes in UTF-16 code units; the captured text is the same.
  bool test(std::string_view input) const;
  std::optional<Captures> exec(std::string_view input) const;

 private:
  explicit PatternRegex(std::shared_ptr<const detail::Program> program)
      : program_(std::move(program)) {}
  std::shared_ptr<const detail::Program> program_;
};

}  // namespace vq::regex
