#pragma once
// Sets of Unicode code points for the pattern regex engine: character classes,
// class escapes, property escapes and simple case folding.

#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq::regex::detail {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

struct CodePointRange {
  char32_t lo;
  char32_t hi;  // inclusive
};

// A set of code points kept as sorted, disjoint, non-adjacent ranges.
class CodePointSet {
 public:
  CodePointSet() = default;
  static CodePointSet of(char32_t c) { return range(c, c); }
  static CodePointSet range(char32_t lo, char32_t hi);
  static CodePointSet all() { return range(0, kMaxCodePoint); }

  void add(char32_t lo, char32_t hi);
  void add(const CodePointSet& other);
  bool contains(char32_t c) const;
  bool empty() const { return ranges_.empty(); }
  const std::vector<CodePointRange>& ranges() const { return ranges_; }

  CodePointSet united(const CodePointSet& other) const;
  CodePointSet intersected(const CodePointSet& other) const;
  CodePointSet subtracted(const CodePointSet& other) const;
  // Complement within all code points.
  CodePointSet complemented() const;
  // The image of the set under simple case folding.
  CodePointSet case_folded() const;

  friend bool operator==(const CodePointSet& a, const CodePointSet& b);

 private:
  void normalize();
  std::vector<CodePointRange> ranges_;
};

// Simple (and common) case folding, as case-insensitive Unicode regexes use it
// (ECMAScript's Canonicalize with the i flag and a Unicode flag).
char32_t simple_case_fold(char32_t c);

// Code points that simple case folding leaves unchanged.
const CodePointSet& case_fold_fixed_points();

CodePointSet digit_set();
CodePointSet space_set();
CodePointSet line_terminator_set();
// \w; with Unicode case-insensitive matching it also holds U+017F and U+212A,
// which fold into it.
CodePointSet word_set(bool ignore_case);

// A property escape body: "Name=Value" or a lone name (a General_Category
// value or a binary property).
// https://tc39.es/ecma262/#prod-UnicodePropertyValueExpression
base::Result<CodePointSet> property_set(std::string_view body);

}  // namespace vq::regex::detail
