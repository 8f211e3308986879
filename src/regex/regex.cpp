/*
 * Compiles a pattern once into an immutable program that copies of the object share, then runs it
 * on each input and turns flat capture slots into one span per group.
 */
#include "regex/regex.h"

#include "regex/program.h"

namespace vq::regex {

using detail::kNoPosition;
using detail::Program;

base::Result<PatternRegex> PatternRegex::compile(std::string_view pattern, Options options) {
  auto program = detail::compile_program(pattern, options.ignore_case);
  if (!program.ok()) return program.error();
  return PatternRegex(std::make_shared<const Program>(std::move(*program)));
}

size_t PatternRegex::group_count() const {
  return program_->group_count;
}

bool PatternRegex::test(std::string_view input) const {
  return detail::run_program(*program_, input, nullptr);
}

std::optional<PatternRegex::Captures> PatternRegex::exec(std::string_view input) const {
  // Most inputs do not match: find that out without carrying captures.
  if (!detail::run_program(*program_, input, nullptr)) return std::nullopt;
  std::vector<size_t> slots;
  // Success fills 2 * (group_count + 1) slots, which keeps the indexing below in range.
  if (!detail::run_program(*program_, input, &slots)) return std::nullopt;
  Captures captures(program_->group_count + 1);
  for (size_t g = 0; g < captures.size(); ++g) {
    size_t begin = slots[2 * g], end = slots[2 * g + 1];
    // For (a)|b on "b", slots 0 and 1 hold 0 and 1 while slots 2 and 3 are kNoPosition, so
    // captures[1] stays nullopt.
    if (begin != kNoPosition && end != kNoPosition) captures[g] = Span{begin, end};
  }
  return captures;
}

}  // namespace vq::regex
