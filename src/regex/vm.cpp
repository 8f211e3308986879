// A Pike VM: all threads advance together over the input, one code point at
// a time, in priority order, so the first match found is the one a
// backtracking ECMAScript matcher would find, in time linear in the input.
//
// ECMAScript fails a repetition beyond the minimum that consumes nothing. The
// VM follows that with kLoopEnter/kLoopCheck: while following empty
// transitions at one input position, a thread remembers the outermost loop
// whose repetition began at this position ("fresh"); kLoopCheck of that loop
// or of a loop inside it kills the thread. Consuming a code point clears it.
// Two threads at one instruction with different fresh loops can behave
// differently, so the visited set is keyed by (instruction, fresh depth).
//
// NOTE: ECMAScript defines matching by backtracking
// (https://tc39.es/ecma262/#sec-pattern-semantics). Threads are kept in the
// order a backtracking matcher would try them, and a thread reaching an
// instruction another one already reached at the same position (and fresh
// depth) is dropped, since the earlier one would have succeeded or failed
// the same way first. So the first thread to match is the match ECMAScript
// finds, with the same captures; constructs where that does not hold
// (backreferences, lookaround) are refused when the pattern is parsed.

#include <algorithm>
#include <string_view>
#include <vector>

#include "regex/program.h"
#include "regex/utf8.h"

namespace vq::regex::detail {
namespace {

constexpr uint32_t kNotFresh = UINT32_MAX;

const CodePointSet& word_characters(bool ignore_case) {
  static const CodePointSet plain = word_set(false);
  static const CodePointSet folding = word_set(true);
  return ignore_case ? folding : plain;
}

struct ThreadList {
  std::vector<uint32_t> pcs;
  std::vector<size_t> caps;  // pcs.size() * slots
  void clear() {
    pcs.clear();
    caps.clear();
  }
};

struct Job {
  uint32_t pc;
  uint32_t fresh;
  uint32_t slot;  // restore job when slot != kNoSlot
  size_t value;
};
constexpr uint32_t kNoSlot = UINT32_MAX;

class Vm {
 public:
  Vm(const Program& program, std::string_view input, size_t slots)
      : p_(program),
        in_(input),
        slots_(slots),
        visited_(program.state_count, 0),
        word_(word_characters(program.ignore_case)) {
    working_.resize(slots_, kNoPosition);
  }

  bool run(std::vector<size_t>* out) {
    ThreadList clist, nlist;
    clist.pcs.reserve(p_.insts.size());
    nlist.pcs.reserve(p_.insts.size());
    std::vector<size_t> initial(slots_, kNoPosition);
    std::vector<size_t> best;
    bool matched = false;
    // A program that starts with ^ can only match at the start: no need to
    // start threads further on.
    // NOTE: a shortcut; RegExpBuiltinExec would try every later start and
    // fail there.
    const bool anchored = p_.insts.size() > 1 && p_.insts[1].op == Op::kAssertStart;

    stamp_ = 1;
    add_thread(clist, 0, 0, initial.data());
    size_t pos = 0;
    for (;;) {
      // With no thread left, only a later start position can still match.
      if (clist.pcs.empty() && (matched || anchored || pos >= in_.size())) break;
      char32_t c = 0;
      size_t len = 0;
      if (pos < in_.size()) {
        len = decode_utf8(in_, pos, c);
        if (p_.ignore_case) c = simple_case_fold(c);
      }
      ++stamp_;
      nlist.clear();
      for (size_t t = 0; t < clist.pcs.size(); ++t) {
        const Inst& inst = p_.insts[clist.pcs[t]];
        const size_t* caps = slots_ ? &clist.caps[t * slots_] : nullptr;
        bool step = false;
        switch (inst.op) {
          case Op::kMatch:
            matched = true;
            if (out == nullptr) return true;
            best.assign(caps, caps + slots_);
            break;
          case Op::kChar:
            step = len > 0 && c == inst.x;
            break;
          case Op::kClass:
            step = len > 0 && p_.classes[inst.x].contains(c);
            break;
          default:
            break;
        }
        if (inst.op == Op::kMatch) break;  // lower-priority threads lose
        if (step) add_thread(nlist, clist.pcs[t] + 1, pos + len, caps);
      }
      if (len == 0) break;
      pos += len;
      // RegExpBuiltinExec tries start positions one after the other
      // (lastIndex advancing by a code point with a Unicode flag): a thread
      // starting here ranks below every thread that started earlier.
      if (!matched && !anchored) add_thread(nlist, 0, pos, initial.data());
      std::swap(clist, nlist);
    }
    if (matched && out != nullptr) *out = std::move(best);
    return matched;
  }

 private:
  bool word_at(size_t pos) const {
    if (pos >= in_.size()) return false;
    char32_t c = 0;
    decode_utf8(in_, pos, c);
    return word_.contains(c);
  }
  bool word_before(size_t pos) const {
    if (pos == 0) return false;
    return word_at(pos - previous_utf8_length(in_, pos));
  }

  void push(uint32_t pc, uint32_t fresh) { stack_.push_back(Job{pc, fresh, kNoSlot, 0}); }
  void set_slot(uint32_t slot, size_t value) {
    if (slot >= slots_) return;
    stack_.push_back(Job{0, 0, slot, working_[slot]});
    working_[slot] = value;
  }

  // Follows empty transitions from `pc` at `pos` in priority order and adds
  // the threads that wait for input (or match) to `list`.
  void add_thread(ThreadList& list, uint32_t start, size_t pos, const size_t* caps) {
    std::copy(caps, caps + slots_, working_.begin());
    stack_.clear();
    push(start, kNotFresh);
    while (!stack_.empty()) {
      Job job = stack_.back();
      stack_.pop_back();
      if (job.slot != kNoSlot) {
        working_[job.slot] = job.value;
        continue;
      }
      uint32_t pc = job.pc;
      uint32_t fresh = job.fresh;
      for (;;) {
        uint32_t d = p_.depth[pc];
        uint32_t key = p_.state_base[pc] + (fresh <= d ? fresh : 0);
        if (visited_[key] == stamp_) break;
        visited_[key] = stamp_;
        const Inst& inst = p_.insts[pc];
        bool alive = true;
        switch (inst.op) {
          case Op::kJmp:
            pc = inst.x;
            continue;
          case Op::kSplit:
            push(inst.y, fresh);
            pc = inst.x;
            continue;
          case Op::kSave:
            set_slot(inst.x, pos);
            break;
          case Op::kClearCaps:
            for (uint32_t s = inst.x; s < inst.y; ++s) set_slot(s, kNoPosition);
            break;
          case Op::kLoopEnter:
            fresh = std::min(fresh, inst.x);
            break;
          case Op::kLoopCheck:
            alive = fresh > inst.x;
            break;
          // ^ and $ without the m flag: the input's start and end.
          case Op::kAssertStart:
            alive = pos == 0;
            break;
          case Op::kAssertEnd:
            alive = pos == in_.size();
            break;
          // \b and \B: whether IsWordChar differs on the two sides of pos.
          case Op::kWordBoundary:
            alive = word_before(pos) != word_at(pos);
            break;
          case Op::kNotWordBoundary:
            alive = word_before(pos) == word_at(pos);
            break;
          case Op::kChar:
          case Op::kClass:
          case Op::kMatch:
            list.pcs.push_back(pc);
            list.caps.insert(list.caps.end(), working_.begin(), working_.end());
            alive = false;
            break;
        }
        if (!alive) break;
        ++pc;
      }
    }
  }

  const Program& p_;
  std::string_view in_;
  size_t slots_;
  std::vector<uint32_t> visited_;
  uint32_t stamp_ = 0;
  std::vector<size_t> working_;
  std::vector<Job> stack_;
  const CodePointSet& word_;
};

}  // namespace

bool run_program(const Program& program, std::string_view input, std::vector<size_t>* captures) {
  size_t slots = captures ? 2 * (program.group_count + 1) : 0;
  return Vm(program, input, slots).run(captures);
}

}  // namespace vq::regex::detail
