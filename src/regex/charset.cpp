#include "regex/charset.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>
#include <memory>
#include <string>

namespace vq::regex::detail {

CodePointSet CodePointSet::range(char32_t lo, char32_t hi) {
  CodePointSet s;
  s.add(lo, hi);
  return s;
}

void CodePointSet::add(char32_t lo, char32_t hi) {
  if (lo > hi) return;
  hi = std::min(hi, kMaxCodePoint);
  // Ranges mostly arrive in order: append or extend the last one.
  if (ranges_.empty() || lo > ranges_.back().hi + 1) {
    if (ranges_.empty() || lo > ranges_.back().lo) {
      ranges_.push_back({lo, hi});
      return;
    }
  } else if (lo >= ranges_.back().lo) {
    ranges_.back().hi = std::max(ranges_.back().hi, hi);
    return;
  }
  ranges_.push_back({lo, hi});
  normalize();
}

void CodePointSet::add(const CodePointSet& other) {
  ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
  normalize();
}

void CodePointSet::normalize() {
  std::sort(ranges_.begin(), ranges_.end(),
            [](const CodePointRange& a, const CodePointRange& b) { return a.lo < b.lo; });
  std::vector<CodePointRange> merged;
  merged.reserve(ranges_.size());
  for (const auto& r : ranges_) {
    if (!merged.empty() && r.lo <= merged.back().hi + 1) {
      merged.back().hi = std::max(merged.back().hi, r.hi);
    } else {
      merged.push_back(r);
    }
  }
  ranges_ = std::move(merged);
}

bool CodePointSet::contains(char32_t c) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), c,
                             [](char32_t v, const CodePointRange& r) { return v < r.lo; });
  if (it == ranges_.begin()) return false;
  --it;
  return c <= it->hi;
}

CodePointSet CodePointSet::united(const CodePointSet& other) const {
  CodePointSet s = *this;
  s.add(other);
  return s;
}

CodePointSet CodePointSet::complemented() const {
  CodePointSet s;
  char32_t next = 0;
  for (const auto& r : ranges_) {
    if (r.lo > next) s.ranges_.push_back({next, r.lo - 1});
    next = r.hi + 1;
  }
  if (next <= kMaxCodePoint) s.ranges_.push_back({next, kMaxCodePoint});
  return s;
}

CodePointSet CodePointSet::intersected(const CodePointSet& other) const {
  CodePointSet s;
  size_t i = 0, j = 0;
  while (i < ranges_.size() && j < other.ranges_.size()) {
    const auto& a = ranges_[i];
    const auto& b = other.ranges_[j];
    char32_t lo = std::max(a.lo, b.lo);
    char32_t hi = std::min(a.hi, b.hi);
    if (lo <= hi) s.ranges_.push_back({lo, hi});
    if (a.hi < b.hi) {
      ++i;
    } else {
      ++j;
    }
  }
  return s;
}

CodePointSet CodePointSet::subtracted(const CodePointSet& other) const {
  return intersected(other.complemented());
}

bool operator==(const CodePointSet& a, const CodePointSet& b) {
  return a.ranges_.size() == b.ranges_.size() &&
         std::equal(a.ranges_.begin(), a.ranges_.end(), b.ranges_.begin(),
                    [](const CodePointRange& x, const CodePointRange& y) {
                      return x.lo == y.lo && x.hi == y.hi;
                    });
}

// ECMAScript's Canonicalize(rer, ch) with the i flag and a Unicode flag: the
// simple or common case folding of CaseFolding.txt, which is what ICU's
// default folding of one code point gives.
char32_t simple_case_fold(char32_t c) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

namespace {

// Code points that case folding changes, found once by walking all of them.
const std::vector<char32_t>& folding_code_points() {
  static const std::vector<char32_t> points = [] {
    std::vector<char32_t> v;
    for (char32_t c = 0; c <= kMaxCodePoint; ++c) {
      if (simple_case_fold(c) != c) v.push_back(c);
    }
    return v;
  }();
  return points;
}

}  // namespace

const CodePointSet& case_fold_fixed_points() {
  static const CodePointSet fixed = [] {
    CodePointSet changing;
    for (char32_t c : folding_code_points()) changing.add(c, c);
    return changing.complemented();
  }();
  return fixed;
}

CodePointSet CodePointSet::case_folded() const {
  CodePointSet s = intersected(case_fold_fixed_points());
  for (char32_t c : folding_code_points()) {
    if (contains(c)) {
      char32_t f = simple_case_fold(c);
      s.ranges_.push_back({f, f});
    }
  }
  s.normalize();
  return s;
}

// \d (https://tc39.es/ecma262/#prod-CharacterClassEscape): 0-9.
CodePointSet digit_set() {
  return CodePointSet::range('0', '9');
}

// \s: the code points of https://tc39.es/ecma262/#prod-WhiteSpace (TAB, VT,
// FF, ZWNBSP and the Space_Separator category) and
// https://tc39.es/ecma262/#prod-LineTerminator.
CodePointSet space_set() {
  CodePointSet s;
  s.add(0x09, 0x0D);
  s.add(0x20, 0x20);
  s.add(0xA0, 0xA0);
  s.add(0x1680, 0x1680);
  s.add(0x2000, 0x200A);
  s.add(0x2028, 0x2029);
  s.add(0x202F, 0x202F);
  s.add(0x205F, 0x205F);
  s.add(0x3000, 0x3000);
  s.add(0xFEFF, 0xFEFF);
  return s;
}

// https://tc39.es/ecma262/#prod-LineTerminator: LF, CR, LS, PS.
CodePointSet line_terminator_set() {
  CodePointSet s;
  s.add(0x0A, 0x0A);
  s.add(0x0D, 0x0D);
  s.add(0x2028, 0x2029);
  return s;
}

// \w: ECMAScript's WordCharacters(rer): the basic word characters, plus (with
// the i flag and a Unicode flag) the code points that Canonicalize maps into
// them, U+017F and U+212A.
CodePointSet word_set(bool ignore_case) {
  CodePointSet s;
  s.add('0', '9');
  s.add('A', 'Z');
  s.add('_', '_');
  s.add('a', 'z');
  if (ignore_case) {
    s.add(0x017F, 0x017F);
    s.add(0x212A, 0x212A);
  }
  return s;
}

namespace {

struct USetCloser {
  void operator()(USet* s) const { uset_close(s); }
};

base::Result<CodePointSet> from_uset(const USet* set) {
  CodePointSet out;
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = uset_getItemCount(set);
  for (int32_t i = 0; i < n; ++i) {
    UChar32 start = 0, end = 0;
    int32_t len = uset_getItem(set, i, &start, &end, nullptr, 0, &status);
    if (len != 0 || U_FAILURE(status)) {
      return base::make_error("properties of strings are not supported");
    }
    out.add(static_cast<char32_t>(start), static_cast<char32_t>(end));
  }
  return out;
}

bool is_property_name_text(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

// https://tc39.es/ecma262/#prod-UnicodePropertyValueExpression: a
// General_Category (gc), Script (sc) or Script_Extensions (scx) value, or a
// lone General_Category value or binary property.
// NOTE: names are looked up through ICU, which matches them loosely (ignoring
// case, '_', '-' and spaces) and knows binary properties that ECMAScript's
// table does not list; ECMAScript accepts only the exact names and aliases of
// its tables. A pattern that ECMAScript refuses can therefore compile here;
// every pattern it accepts means the same set. Properties of strings are
// refused.
base::Result<CodePointSet> property_set(std::string_view body) {
  const auto bad = [] { return base::make_error("invalid property name"); };
  std::unique_ptr<USet, USetCloser> set(uset_openEmpty());
  UErrorCode status = U_ZERO_ERROR;
  size_t eq = body.find('=');
  if (eq != std::string_view::npos) {
    std::string name(body.substr(0, eq));
    std::string value(body.substr(eq + 1));
    if (!is_property_name_text(name) || !is_property_name_text(value)) return bad();
    UProperty prop = u_getPropertyEnum(name.c_str());
    if (prop == UCHAR_GENERAL_CATEGORY) prop = UCHAR_GENERAL_CATEGORY_MASK;
    if (prop != UCHAR_GENERAL_CATEGORY_MASK && prop != UCHAR_SCRIPT &&
        prop != UCHAR_SCRIPT_EXTENSIONS) {
      return bad();
    }
    int32_t v = u_getPropertyValueEnum(prop, value.c_str());
    if (v == UCHAR_INVALID_CODE) return bad();
    uset_applyIntPropertyValue(set.get(), prop, v, &status);
  } else {
    std::string name(body);
    if (!is_property_name_text(name)) return bad();
    if (name == "Any") return CodePointSet::all();
    if (name == "ASCII") return CodePointSet::range(0, 0x7F);
    if (name == "Assigned") {
      int32_t cn = u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, "Cn");
      uset_applyIntPropertyValue(set.get(), UCHAR_GENERAL_CATEGORY_MASK, cn, &status);
      if (U_FAILURE(status)) return bad();
      auto unassigned = from_uset(set.get());
      if (!unassigned.ok()) return unassigned;
      return unassigned->complemented();
    }
    int32_t gc = u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, name.c_str());
    if (gc != UCHAR_INVALID_CODE) {
      uset_applyIntPropertyValue(set.get(), UCHAR_GENERAL_CATEGORY_MASK, gc, &status);
    } else {
      UProperty prop = u_getPropertyEnum(name.c_str());
      if (prop < UCHAR_BINARY_START || prop >= UCHAR_BINARY_LIMIT) return bad();
      uset_applyIntPropertyValue(set.get(), prop, 1, &status);
    }
  }
  if (U_FAILURE(status)) return bad();
  return from_uset(set.get());
}

}  // namespace vq::regex::detail
