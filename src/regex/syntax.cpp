#include "regex/syntax.h"

#include <string>
#include <utility>

#include "base/ascii.h"
#include "regex/utf8.h"

// The grammar is ECMAScript's Pattern[+UnicodeMode, +UnicodeSetsMode,
// +NamedCaptureGroups] (https://tc39.es/ecma262/#sec-patterns), parsed by
// recursive descent: each function below names the production it reads.
// Case-insensitive sets are folded at parse time, as MaybeSimpleCaseFolding
// does for the v flag.

namespace vq::regex::detail {
namespace {

// NOTE: ECMAScript sets no bound on a quantifier's counts. Larger counts than
// this are refused, and the compiled program has a size bound of its own
// (program.h), so a pattern cannot ask for unbounded memory.
constexpr uint32_t kMaxRepeatBound = 100000;

// https://tc39.es/ecma262/#prod-SyntaxCharacter
bool is_syntax_char(char32_t c) {
  switch (c) {
    case '^':
    case '$':
    case '\\':
    case '.':
    case '*':
    case '+':
    case '?':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '|':
      return true;
    default:
      return false;
  }
}

// https://tc39.es/ecma262/#prod-ClassSetSyntaxCharacter
bool is_class_set_syntax_char(char32_t c) {
  switch (c) {
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '-':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

// https://tc39.es/ecma262/#prod-ClassSetReservedPunctuator
bool is_class_set_reserved_punctuator(char32_t c) {
  switch (c) {
    case '&':
    case '-':
    case '!':
    case '#':
    case '%':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '@':
    case '`':
    case '~':
      return true;
    default:
      return false;
  }
}

// The characters that, doubled, make a
// https://tc39.es/ecma262/#prod-ClassSetReservedDoublePunctuator
bool is_double_punctuator_char(char32_t c) {
  switch (c) {
    case '&':
    case '!':
    case '#':
    case '$':
    case '%':
    case '*':
    case '+':
    case ',':
    case '.':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '@':
    case '^':
    case '`':
    case '~':
      return true;
    default:
      return false;
  }
}

// NOTE: the pattern is read as code points (the v flag makes ECMAScript read
// it so too); malformed UTF-8 reads as U+FFFD.
class Parser {
 public:
  Parser(std::string_view pattern, bool ignore_case) : ignore_case_(ignore_case) {
    for (size_t i = 0; i < pattern.size();) {
      char32_t cp = 0;
      i += decode_utf8(pattern, i, cp);
      src_.push_back(cp);
    }
  }

  // https://tc39.es/ecma262/#prod-Pattern: Pattern :: Disjunction
  base::Result<Syntax> run() {
    out_.nodes.push_back(Node{});  // node 0: the shared empty node
    uint32_t root = disjunction();
    if (ok() && pos_ < src_.size())
      fail(src_[pos_] == ')' ? "unmatched ')'" : "unexpected character");
    if (!ok()) return base::make_error(error_);
    out_.root = root;
    return std::move(out_);
  }

 private:
  bool ok() const { return error_.empty(); }
  uint32_t fail(const char* message) {
    if (error_.empty()) error_ = message;
    return 0;
  }
  bool at_end() const { return pos_ >= src_.size(); }
  char32_t peek(size_t ahead = 0) const {
    return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : char32_t{0xFFFFFFFF};
  }
  bool eat(char32_t c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  uint32_t add(Node n) {
    out_.nodes.push_back(std::move(n));
    return static_cast<uint32_t>(out_.nodes.size() - 1);
  }
  uint32_t add_set(CodePointSet s) {
    Node n;
    n.kind = Node::Kind::kClass;
    out_.sets.push_back(std::move(s));
    n.set = static_cast<uint32_t>(out_.sets.size() - 1);
    return add(std::move(n));
  }

  // Sets as a case-insensitive pattern sees them: folded, and complemented
  // within the code points that folding leaves unchanged.
  // With the i and v flags ECMAScript folds every set with simple case
  // folding (MaybeSimpleCaseFolding) and complements within AllCharacters,
  // which then holds only the code points that folding leaves unchanged
  // (CharacterComplement).
  CodePointSet leaf(CodePointSet s) const { return ignore_case_ ? s.case_folded() : s; }
  CodePointSet complement(const CodePointSet& s) const {
    return ignore_case_ ? case_fold_fixed_points().subtracted(s.case_folded()) : s.complemented();
  }

  // https://tc39.es/ecma262/#prod-Disjunction: Alternative ( | Alternative )*
  // NOTE: nesting deeper than kMaxNesting is refused, so no input recurses
  // deeply; ECMAScript sets no such bound.
  uint32_t disjunction() {
    if (++depth_ > kMaxNesting) return fail("pattern nested too deeply");
    std::vector<uint32_t> alternatives{alternative()};
    while (ok() && eat('|')) alternatives.push_back(alternative());
    --depth_;
    if (!ok()) return 0;
    if (alternatives.size() == 1) return alternatives[0];
    Node n;
    n.kind = Node::Kind::kAlt;
    n.children = std::move(alternatives);
    return add(std::move(n));
  }

  // https://tc39.es/ecma262/#prod-Alternative: Term*
  uint32_t alternative() {
    std::vector<uint32_t> terms;
    while (ok() && !at_end() && peek() != '|' && peek() != ')') {
      uint32_t t = term();
      if (ok() && t != 0) terms.push_back(t);
    }
    if (!ok() || terms.empty()) return 0;
    if (terms.size() == 1) return terms[0];
    Node n;
    n.kind = Node::Kind::kConcat;
    n.children = std::move(terms);
    return add(std::move(n));
  }

  // https://tc39.es/ecma262/#prod-Assertion: ^ $ \b \B. With UnicodeMode an
  // assertion takes no quantifier.
  uint32_t assertion(AssertKind kind) {
    if (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{') {
      return fail("nothing to repeat");
    }
    Node n;
    n.kind = Node::Kind::kAssert;
    n.assertion = kind;
    return add(std::move(n));
  }

  // https://tc39.es/ecma262/#prod-Term: Assertion, or Atom Quantifier?
  uint32_t term() {
    char32_t c = peek();
    if (c == '^') return ++pos_, assertion(AssertKind::kStart);
    if (c == '$') return ++pos_, assertion(AssertKind::kEnd);
    if (c == '\\' && peek(1) == 'b') return pos_ += 2, assertion(AssertKind::kWordBoundary);
    if (c == '\\' && peek(1) == 'B') return pos_ += 2, assertion(AssertKind::kNotWordBoundary);
    uint32_t groups_before = out_.group_count;
    uint32_t atom_node = atom();
    if (!ok()) return 0;
    return quantified(atom_node, groups_before);
  }

  // https://tc39.es/ecma262/#prod-Atom
  uint32_t atom() {
    char32_t c = peek();
    switch (c) {
      case '(':
        return group();
      case '[':
        return add_set(char_class());
      // . matches all characters but line terminators (no s flag).
      case '.':
        ++pos_;
        return add_set(complement(line_terminator_set()));
      case '\\':
        return atom_escape();
      // A quantifier, brace or ']' where an atom should be: in UnicodeMode
      // these are syntax errors (no Annex B leniency).
      case '*':
      case '+':
      case '?':
        return fail("nothing to repeat");
      case '{':
        return fail(base::is_ascii_digit(peek(1)) ? "nothing to repeat"
                                                  : "lone quantifier brackets");
      case '}':
        return fail("lone quantifier brackets");
      case ']':
        return fail("lone ']'");
      // https://tc39.es/ecma262/#prod-PatternCharacter
      default:
        ++pos_;
        return char_node(c);
    }
  }

  uint32_t char_node(char32_t c) {
    Node n;
    n.kind = Node::Kind::kChar;
    n.ch = ignore_case_ ? simple_case_fold(c) : c;
    return add(std::move(n));
  }

  // The group forms of https://tc39.es/ecma262/#prod-Atom: ( GroupSpecifier?
  // Disjunction ) and (?: Disjunction ).
  uint32_t group() {
    ++pos_;  // '('
    bool capturing = true;
    if (peek() == '?') {
      if (peek(1) == ':') {
        capturing = false;
        pos_ += 2;
      } else if (peek(1) == '=' || peek(1) == '!' ||
                 (peek(1) == '<' && (peek(2) == '=' || peek(2) == '!'))) {
        // NOTE: lookahead and lookbehind (the (?= (?! (?<= (?<! forms of
        // https://tc39.es/ecma262/#prod-Assertion) are refused: the Pike VM
        // cannot run them in time linear in the input.
        return fail("lookaround is not supported");
      } else if (peek(1) == '<') {
        // https://tc39.es/ecma262/#prod-GroupSpecifier: ? GroupName
        pos_ += 2;
        if (!group_name()) return 0;
      } else {
        // NOTE: modifier groups such as (?i:...) are refused with every other
        // form.
        return fail("invalid group");
      }
    }
    uint32_t number = 0;
    if (capturing) {
      // NOTE: at most kMaxCaptureGroups capturing groups: every VM thread
      // carries their positions.
      if (out_.group_count >= kMaxCaptureGroups) return fail("too many capturing groups");
      number = ++out_.group_count;
    }
    uint32_t body = disjunction();
    if (!ok()) return 0;
    if (!eat(')')) return fail("unterminated group");
    if (!capturing) return body;
    Node n;
    n.kind = Node::Kind::kCapture;
    n.capture = number;
    n.children = {body};
    return add(std::move(n));
  }

  // https://tc39.es/ecma262/#prod-GroupName: < RegExpIdentifierName >
  // A named group is a plain capturing group here; names stay unique.
  // NOTE: the name is checked loosely (ASCII letters, $, _, digits after the
  // first, any non-ASCII code point) rather than as a RegExpIdentifierName:
  // URL patterns only let ASCII into regexp groups, and names are not used to
  // find groups here.
  bool group_name() {
    std::u32string name;
    while (!at_end() && peek() != '>') {
      char32_t c = peek();
      bool valid = base::is_ascii_alpha(c) || c == '$' || c == '_' || c >= 0x80 ||
                   (!name.empty() && base::is_ascii_digit(c));
      if (!valid) return fail("invalid capture group name"), false;
      name.push_back(c);
      ++pos_;
    }
    if (name.empty() || !eat('>')) return fail("invalid capture group name"), false;
    for (const auto& seen : names_) {
      if (seen == name) return fail("duplicate capture group name"), false;
    }
    names_.push_back(std::move(name));
    return true;
  }

  uint32_t number() {
    uint32_t v = 0;
    while (base::is_ascii_digit(peek())) {
      v = v > kMaxRepeatBound ? v : v * 10 + static_cast<uint32_t>(peek() - '0');
      ++pos_;
    }
    return v;
  }

  // https://tc39.es/ecma262/#prod-Quantifier: QuantifierPrefix ?, where
  // https://tc39.es/ecma262/#prod-QuantifierPrefix is * + ? {n} {n,} {n,m}.
  uint32_t quantified(uint32_t atom_node, uint32_t groups_before) {
    uint32_t min = 0, max = 0;
    char32_t c = peek();
    if (c == '*') {
      min = 0, max = kUnbounded, ++pos_;
    } else if (c == '+') {
      min = 1, max = kUnbounded, ++pos_;
    } else if (c == '?') {
      min = 0, max = 1, ++pos_;
    } else if (c == '{') {
      ++pos_;
      if (!base::is_ascii_digit(peek())) return fail("incomplete quantifier");
      min = max = number();
      if (eat(',')) max = base::is_ascii_digit(peek()) ? number() : kUnbounded;
      if (!eat('}')) return fail("incomplete quantifier");
      if (min > max) return fail("numbers out of order in quantifier");
      if (min > kMaxRepeatBound) return fail("quantifier bound too large");
      if (max != kUnbounded && max > kMaxRepeatBound) return fail("quantifier bound too large");
    } else {
      return atom_node;
    }
    bool greedy = !eat('?');
    Node n;
    n.kind = Node::Kind::kRepeat;
    n.children = {atom_node};
    n.min = min;
    n.max = max;
    n.greedy = greedy;
    n.first_capture = groups_before + 1;
    n.capture_count = out_.group_count - groups_before;
    return add(std::move(n));
  }

  // https://tc39.es/ecma262/#prod-AtomEscape: DecimalEscape,
  // CharacterClassEscape, CharacterEscape, k GroupName.
  uint32_t atom_escape() {
    ++pos_;  // '\'
    if (at_end()) return fail("\\ at end of pattern");
    char32_t c = peek();
    // NOTE: backreferences (https://tc39.es/ecma262/#prod-DecimalEscape and
    // \k GroupName) are refused: they cannot be matched in time linear in the
    // input.
    if (c == 'k' || (c >= '1' && c <= '9')) return fail("backreferences are not supported");
    CodePointSet set;
    if (class_escape(set)) return add_set(std::move(set));
    if (!ok()) return 0;
    char32_t ch = character_escape(false);
    if (!ok()) return 0;
    return char_node(ch);
  }

  // https://tc39.es/ecma262/#prod-CharacterClassEscape
  // \d \D \s \S \w \W \p{..} \P{..} at pos_ (just past the backslash).
  bool class_escape(CodePointSet& out) {
    char32_t c = peek();
    switch (c) {
      case 'd':
        ++pos_, out = leaf(digit_set());
        return true;
      case 'D':
        ++pos_, out = complement(digit_set());
        return true;
      case 's':
        ++pos_, out = leaf(space_set());
        return true;
      case 'S':
        ++pos_, out = complement(space_set());
        return true;
      case 'w':
        ++pos_, out = leaf(word_set(ignore_case_));
        return true;
      case 'W':
        ++pos_, out = complement(word_set(ignore_case_));
        return true;
      // p{ UnicodePropertyValueExpression } and P{ ... }
      // (https://tc39.es/ecma262/#prod-UnicodePropertyValueExpression).
      case 'p':
      case 'P': {
        ++pos_;
        if (!eat('{')) return fail("invalid property name"), false;
        std::string body;
        while (!at_end() && peek() != '}') {
          if (peek() >= 0x80) return fail("invalid property name"), false;
          body += static_cast<char>(peek());
          ++pos_;
        }
        if (!eat('}')) return fail("invalid property name"), false;
        auto set = property_set(body);
        if (!set.ok()) return fail(set.message().c_str()), false;
        out = c == 'p' ? leaf(*set) : complement(*set);
        return true;
      }
      default:
        return false;
    }
  }

  // https://tc39.es/ecma262/#prod-CharacterEscape at pos_ (just past the
  // backslash). In a class (v flag) it also reads the other escapes of
  // https://tc39.es/ecma262/#prod-ClassSetCharacter: \ followed by a
  // ClassSetReservedPunctuator, and \b.
  char32_t character_escape(bool in_class) {
    char32_t c = peek();
    ++pos_;
    switch (c) {
      // https://tc39.es/ecma262/#prod-ControlEscape
      case 'f':
        return 0x0C;
      case 'n':
        return 0x0A;
      case 'r':
        return 0x0D;
      case 't':
        return 0x09;
      case 'v':
        return 0x0B;
      // c AsciiLetter
      case 'c': {
        char32_t letter = peek();
        if (!base::is_ascii_alpha(letter)) return fail("invalid escape");
        ++pos_;
        return letter % 32;
      }
      // 0 [lookahead not a DecimalDigit]
      case '0':
        if (base::is_ascii_digit(peek())) return fail("invalid decimal escape");
        return 0;
      // https://tc39.es/ecma262/#prod-HexEscapeSequence
      case 'x': {
        int h = base::ascii_hex_value(peek()), l = base::ascii_hex_value(peek(1));
        if (h < 0 || l < 0) return fail("invalid escape");
        pos_ += 2;
        return static_cast<char32_t>(h * 16 + l);
      }
      case 'u':
        return unicode_escape();
      default:
        break;
    }
    // https://tc39.es/ecma262/#prod-IdentityEscape: with UnicodeMode only a
    // SyntaxCharacter or '/'.
    if (is_syntax_char(c) || c == '/') return c;
    if (in_class && is_class_set_reserved_punctuator(c)) return c;
    if (in_class && c == 'b') return 0x08;
    return fail("invalid escape");
  }

  bool hex4(char32_t& out) {
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      int d = base::ascii_hex_value(peek(static_cast<size_t>(i)));
      if (d < 0) return false;
      v = v * 16 + static_cast<char32_t>(d);
    }
    pos_ += 4;
    out = v;
    return true;
  }

  // https://tc39.es/ecma262/#prod-RegExpUnicodeEscapeSequence with UnicodeMode:
  // u{CodePoint}, or uXXXX, where a lead surrogate followed by a \uXXXX trail
  // surrogate makes one code point.
  char32_t unicode_escape() {
    if (eat('{')) {
      char32_t v = 0;
      bool any = false;
      while (base::ascii_hex_value(peek()) >= 0) {
        v = v * 16 + static_cast<char32_t>(base::ascii_hex_value(peek()));
        if (v > kMaxCodePoint) return fail("invalid unicode escape");
        any = true;
        ++pos_;
      }
      if (!any || !eat('}')) return fail("invalid unicode escape");
      return v;
    }
    char32_t lead = 0;
    if (!hex4(lead)) return fail("invalid unicode escape");
    if (lead >= 0xD800 && lead <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      size_t save = pos_;
      pos_ += 2;
      char32_t trail = 0;
      if (hex4(trail) && trail >= 0xDC00 && trail <= 0xDFFF) {
        return 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00);
      }
      pos_ = save;
    }
    return lead;
  }

  // https://tc39.es/ecma262/#prod-CharacterClass (and NestedClass): [ ... ] in
  // the unicodeSets syntax, at pos_ == '['.
  CodePointSet char_class() {
    if (++depth_ > kMaxNesting) return fail("pattern nested too deeply"), CodePointSet{};
    ++pos_;
    bool negate = eat('^');
    CodePointSet set = class_contents();
    if (!ok()) return {};
    if (!eat(']')) return fail("unterminated character class"), CodePointSet{};
    --depth_;
    return negate ? complement(set) : set;
  }

  bool at_double(char32_t c) const { return peek() == c && peek(1) == c; }

  // https://tc39.es/ecma262/#prod-ClassContents with UnicodeSetsMode: a
  // https://tc39.es/ecma262/#prod-ClassSetExpression, which is a
  // https://tc39.es/ecma262/#prod-ClassUnion, a
  // https://tc39.es/ecma262/#prod-ClassIntersection (A&&B&&...) or a
  // https://tc39.es/ecma262/#prod-ClassSubtraction (A--B--...).
  CodePointSet class_contents() {
    if (peek() == ']') return {};
    bool was_range = false;
    CodePointSet result = class_operand(true, &was_range);
    if (!ok()) return {};
    if (at_double('&') || at_double('-')) {
      char32_t op = peek();
      if (was_range) return fail("invalid set operation in character class"), CodePointSet{};
      while (ok() && at_double(op)) {
        pos_ += 2;
        if (op == '&' && peek() == '&')
          return fail("invalid set operation in character class"), CodePointSet{};
        CodePointSet rhs = class_operand(false, nullptr);
        if (!ok()) return {};
        result = op == '&' ? result.intersected(rhs) : result.subtracted(rhs);
      }
      if (ok() && peek() != ']')
        return fail("invalid set operation in character class"), CodePointSet{};
      return result;
    }
    while (ok() && peek() != ']') {
      if (at_end()) return fail("unterminated character class"), CodePointSet{};
      if (at_double('&') || at_double('-')) {
        return fail("invalid set operation in character class"), CodePointSet{};
      }
      CodePointSet item = class_operand(true, nullptr);
      if (!ok()) return {};
      result.add(item);
    }
    return result;
  }

  // https://tc39.es/ecma262/#prod-ClassSetOperand (NestedClass,
  // ClassStringDisjunction, ClassSetCharacter), or in a union a
  // https://tc39.es/ecma262/#prod-ClassSetRange.
  CodePointSet class_operand(bool allow_range, bool* was_range) {
    if (at_end()) return fail("unterminated character class"), CodePointSet{};
    if (peek() == '[') return char_class();
    if (peek() == '\\') {
      ++pos_;
      if (at_end()) return fail("\\ at end of pattern"), CodePointSet{};
      // NOTE: \q{...} (https://tc39.es/ecma262/#prod-ClassStringDisjunction)
      // is refused: sets here hold code points, not strings.
      if (peek() == 'q') return fail("class string disjunctions are not supported"), CodePointSet{};
      CodePointSet set;
      if (class_escape(set)) return set;
      if (!ok()) return {};
      --pos_;
    }
    char32_t lo = class_set_character();
    if (!ok()) return {};
    if (allow_range && peek() == '-' && peek(1) != '-') {
      ++pos_;
      if (at_end()) return fail("unterminated character class"), CodePointSet{};
      char32_t hi = class_set_character();
      if (!ok()) return {};
      if (lo > hi) return fail("range out of order in character class"), CodePointSet{};
      if (was_range) *was_range = true;
      return leaf(CodePointSet::range(lo, hi));
    }
    return leaf(CodePointSet::of(lo));
  }

  // https://tc39.es/ecma262/#prod-ClassSetCharacter
  char32_t class_set_character() {
    char32_t c = peek();
    if (c == '\\') {
      ++pos_;
      if (at_end()) return fail("\\ at end of pattern");
      return character_escape(true);
    }
    if (is_class_set_syntax_char(c)) return fail("invalid character in character class");
    if (is_double_punctuator_char(c) && peek(1) == c) {
      return fail("invalid set operation in character class");
    }
    ++pos_;
    return c;
  }

  std::u32string src_;
  size_t pos_ = 0;
  bool ignore_case_;
  int depth_ = 0;
  std::string error_;
  std::vector<std::u32string> names_;
  Syntax out_;
};

}  // namespace

base::Result<Syntax> parse_regex(std::string_view pattern, bool ignore_case) {
  return Parser(pattern, ignore_case).run();
}

}  // namespace vq::regex::detail
