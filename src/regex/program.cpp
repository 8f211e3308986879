#include "regex/program.h"

#include <algorithm>

#include "regex/syntax.h"

namespace vq::regex::detail {
namespace {

class Compiler {
 public:
  explicit Compiler(const Syntax& syntax) : syntax_(syntax) {}

  base::Result<Program> run(bool ignore_case) {
    // Estimate first so that a huge repetition count is refused before any
    // memory is spent on it.
    if (size(syntax_.root) + 3 > kMaxProgramSize) {
      return base::make_error("regular expression too large");
    }
    for (const auto& set : syntax_.sets) {
      CharClass cls;
      cls.set = set;
      for (const auto& r : set.ranges()) {
        for (char32_t c = r.lo; c <= r.hi && c < 128; ++c)
          cls.ascii[c >> 6] |= uint64_t{1} << (c & 63);
      }
      program_.classes.push_back(std::move(cls));
    }
    emit(Op::kSave, 0);
    node(syntax_.root);
    emit(Op::kSave, 1);
    emit(Op::kMatch);
    program_.group_count = syntax_.group_count;
    program_.ignore_case = ignore_case;
    program_.state_base.resize(program_.insts.size());
    uint32_t next = 0;
    for (size_t pc = 0; pc < program_.insts.size(); ++pc) {
      program_.state_base[pc] = next;
      next += program_.depth[pc] + 1;
    }
    program_.state_count = next;
    return std::move(program_);
  }

 private:
  static uint64_t sat_add(uint64_t a, uint64_t b) { return std::min<uint64_t>(a + b, kCap); }
  static uint64_t sat_mul(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > kCap / b ? kCap : std::min<uint64_t>(a * b, kCap);
  }
  static constexpr uint64_t kCap = uint64_t{1} << 40;

  bool nullable(uint32_t id) const {
    const Node& n = syntax_.nodes[id];
    switch (n.kind) {
      case Node::Kind::kEmpty:
      case Node::Kind::kAssert:
        return true;
      case Node::Kind::kChar:
      case Node::Kind::kClass:
        return false;
      case Node::Kind::kConcat:
        return std::all_of(n.children.begin(), n.children.end(),
                           [this](uint32_t c) { return nullable(c); });
      case Node::Kind::kAlt:
        return std::any_of(n.children.begin(), n.children.end(),
                           [this](uint32_t c) { return nullable(c); });
      case Node::Kind::kCapture:
        return nullable(n.children[0]);
      case Node::Kind::kRepeat:
        return n.min == 0 || nullable(n.children[0]);
    }
    return true;
  }

  uint64_t size(uint32_t id) const {
    const Node& n = syntax_.nodes[id];
    switch (n.kind) {
      case Node::Kind::kEmpty:
        return 0;
      case Node::Kind::kChar:
      case Node::Kind::kClass:
      case Node::Kind::kAssert:
        return 1;
      case Node::Kind::kConcat:
      case Node::Kind::kAlt: {
        uint64_t total = n.kind == Node::Kind::kAlt ? 2 * (n.children.size() - 1) : 0;
        for (uint32_t c : n.children) total = sat_add(total, size(c));
        return total;
      }
      case Node::Kind::kCapture:
        return sat_add(size(n.children[0]), 2);
      case Node::Kind::kRepeat: {
        uint64_t body = sat_add(size(n.children[0]), n.capture_count > 0 ? 1 : 0);
        uint64_t checked = nullable(n.children[0]) ? 2 : 0;
        uint64_t total = sat_mul(body, n.min);
        if (n.max == kUnbounded) return sat_add(total, body + checked + 2);
        return sat_add(total, sat_mul(body + checked + 1, n.max - n.min));
      }
    }
    return 0;
  }

  uint32_t emit(Op op, uint32_t x = 0, uint32_t y = 0) {
    program_.insts.push_back(Inst{op, x, y});
    program_.depth.push_back(depth_);
    return static_cast<uint32_t>(program_.insts.size() - 1);
  }
  uint32_t here() const { return static_cast<uint32_t>(program_.insts.size()); }

  void node(uint32_t id) {
    const Node& n = syntax_.nodes[id];
    switch (n.kind) {
      case Node::Kind::kEmpty:
        return;
      case Node::Kind::kChar:
        emit(Op::kChar, n.ch);
        return;
      case Node::Kind::kClass:
        emit(Op::kClass, n.set);
        return;
      case Node::Kind::kAssert: {
        static constexpr Op kOps[] = {Op::kAssertStart, Op::kAssertEnd, Op::kWordBoundary,
                                      Op::kNotWordBoundary};
        emit(kOps[static_cast<int>(n.assertion)]);
        return;
      }
      case Node::Kind::kConcat:
        for (uint32_t c : n.children) node(c);
        return;
      // A disjunction tries its alternatives left to right, as
      // CompileSubpattern for Disjunction orders them.
      case Node::Kind::kAlt: {
        std::vector<uint32_t> jumps;
        for (size_t i = 0; i < n.children.size(); ++i) {
          if (i + 1 < n.children.size()) {
            uint32_t split = emit(Op::kSplit, here() + 1);
            node(n.children[i]);
            jumps.push_back(emit(Op::kJmp));
            program_.insts[split].y = here();
          } else {
            node(n.children[i]);
          }
        }
        for (uint32_t j : jumps) program_.insts[j].x = here();
        return;
      }
      case Node::Kind::kCapture:
        emit(Op::kSave, 2 * n.capture);
        node(n.children[0]);
        emit(Op::kSave, 2 * n.capture + 1);
        return;
      case Node::Kind::kRepeat:
        repeat(n);
        return;
    }
  }

  // One repetition of the atom. Repetitions beyond the minimum must consume
  // input: one that matches empty fails, as in ECMAScript.
  // https://tc39.es/ecma262/#sec-runtime-semantics-repeatmatcher-abstract-operation:
  // each repetition first sets the captures inside the atom to undefined
  // (kClearCaps), and once min is reached a repetition that ends where it
  // began fails (kLoopEnter/kLoopCheck, only where the atom can match empty).
  void iteration(const Node& n, bool optional) {
    bool checked = optional && nullable(n.children[0]);
    if (checked) emit(Op::kLoopEnter, ++depth_);
    if (n.capture_count > 0) {
      emit(Op::kClearCaps, 2 * n.first_capture, 2 * (n.first_capture + n.capture_count));
    }
    node(n.children[0]);
    if (checked) {
      emit(Op::kLoopCheck, depth_);
      --depth_;
    }
  }

  // A quantified atom (RepeatMatcher with min, max and greedy), unrolled: min
  // required repetitions, then either a loop (max unbounded) or max - min
  // optional ones. A greedy split tries one more repetition first, a lazy one
  // tries leaving first, which is the order RepeatMatcher tries them in.
  // NOTE: unrolling counted repetitions makes the program grow with the
  // counts; kMaxProgramSize bounds it (see run()).
  void repeat(const Node& n) {
    for (uint32_t i = 0; i < n.min; ++i) iteration(n, false);
    if (n.max == kUnbounded) {
      uint32_t split = emit(Op::kSplit);
      uint32_t body = here();
      iteration(n, true);
      emit(Op::kJmp, split);
      set_split(split, body, here(), n.greedy);
      return;
    }
    std::vector<uint32_t> splits;
    for (uint32_t i = n.min; i < n.max; ++i) {
      splits.push_back(emit(Op::kSplit));
      iteration(n, true);
    }
    for (uint32_t s : splits) set_split(s, s + 1, here(), n.greedy);
  }

  void set_split(uint32_t split, uint32_t body, uint32_t exit, bool greedy) {
    program_.insts[split].x = greedy ? body : exit;
    program_.insts[split].y = greedy ? exit : body;
  }

  const Syntax& syntax_;
  Program program_;
  uint32_t depth_ = 0;
};

}  // namespace

base::Result<Program> compile_program(std::string_view pattern, bool ignore_case) {
  auto syntax = parse_regex(pattern, ignore_case);
  if (!syntax.ok()) return syntax.error();
  return Compiler(*syntax).run(ignore_case);
}

}  // namespace vq::regex::detail
