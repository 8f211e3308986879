#pragma once
// The instruction program a pattern regex compiles to, run by the Pike VM in
// vm.cpp.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "regex/charset.h"

namespace vq::regex::detail {

enum class Op : uint8_t {
  kChar,       // x: code point (folded when ignoring case)
  kClass,      // x: index into Program::classes
  kSplit,      // try x first, then y
  kJmp,        // x
  kSave,       // x: capture slot
  kClearCaps,  // slots [x, y) become unset (each repetition starts afresh)
  kLoopEnter,  // x: loop depth; a repetition that may match empty starts here
  kLoopCheck,  // x: loop depth; a repetition that consumed nothing fails here
  kAssertStart,
  kAssertEnd,
  kWordBoundary,
  kNotWordBoundary,
  kMatch,
};

struct Inst {
  Op op = Op::kMatch;
  uint32_t x = 0;
  uint32_t y = 0;
};

struct CharClass {
  CodePointSet set;
  std::array<uint64_t, 2> ascii{};  // bitmap of the set below U+0080
  bool contains(char32_t c) const {
    if (c < 128) return (ascii[c >> 6] >> (c & 63)) & 1;
    return set.contains(c);
  }
};

struct Program {
  std::vector<Inst> insts;
  std::vector<CharClass> classes;
  // Closure states: a VM thread is identified by its instruction and by how
  // many of the loops around it began their repetition at the current input
  // position (see vm.cpp). state_base[pc] is the first state of
  // instruction pc; it has depth[pc] + 1 states.
  std::vector<uint32_t> depth;
  std::vector<uint32_t> state_base;
  uint32_t state_count = 0;
  uint32_t group_count = 0;  // capturing groups, not counting the whole match
  bool ignore_case = false;
};

// Bounds the compiled program, whatever the repetition counts say.
// NOTE: a pattern whose program would be larger is refused ("regular
// expression too large"); ECMAScript has no such limit.
constexpr size_t kMaxProgramSize = 20000;

base::Result<Program> compile_program(std::string_view pattern, bool ignore_case);

constexpr size_t kNoPosition = static_cast<size_t>(-1);

// Runs the program over `input` for the first match, as RegExpBuiltinExec
// (https://tc39.es/ecma262/#sec-regexpbuiltinexec) finds it without the g or
// y flag: the match at the lowest start position, and among those the one the
// backtracking order prefers. With `captures`, fills it with
// 2 * (group_count + 1) byte offsets (kNoPosition when unset).
bool run_program(const Program& program, std::string_view input, std::vector<size_t>* captures);

}  // namespace vq::regex::detail
