#pragma once
// Parses the regular-expression syntax that URL patterns compile to (the
// ECMAScript grammar with the "v" flag) into a syntax tree. Lookaround,
// backreferences and inline modifiers are refused: they cannot be matched in
// time linear in the input.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "regex/charset.h"

namespace vq::regex::detail {

enum class AssertKind : uint8_t { kStart, kEnd, kWordBoundary, kNotWordBoundary };

constexpr uint32_t kUnbounded = UINT32_MAX;

struct Node {
  enum class Kind : uint8_t { kEmpty, kChar, kClass, kConcat, kAlt, kCapture, kRepeat, kAssert };
  Kind kind = Kind::kEmpty;
  char32_t ch = 0;                 // kChar
  uint32_t set = 0;                // kClass: index into Syntax::sets
  std::vector<uint32_t> children;  // kConcat, kAlt; one child for kCapture, kRepeat
  uint32_t capture = 0;            // kCapture: group number, from 1
  uint32_t min = 0, max = 0;       // kRepeat; max may be kUnbounded
  bool greedy = true;              // kRepeat
  uint32_t first_capture = 0;      // kRepeat: groups inside the repeated atom
  uint32_t capture_count = 0;
  AssertKind assertion = AssertKind::kStart;  // kAssert
};

struct Syntax {
  std::vector<Node> nodes;
  std::vector<CodePointSet> sets;  // already case-folded when ignore_case
  uint32_t root = 0;
  uint32_t group_count = 0;
};

// Nesting of groups and classes is bounded, so parsing and compiling never
// recurse deeply on hostile input.
// NOTE: deeper patterns are refused; ECMAScript sets no such bound.
constexpr int kMaxNesting = 64;

// Every VM thread carries the capture positions, so their number is bounded.
// NOTE: patterns with more capturing groups are refused; ECMAScript sets no
// such bound.
constexpr uint32_t kMaxCaptureGroups = 64;

base::Result<Syntax> parse_regex(std::string_view pattern, bool ignore_case);

}  // namespace vq::regex::detail
