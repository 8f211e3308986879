#pragma once
// Failures after which the process must not go on (a random source that
// fails, a permission table that contradicts itself): one line on standard
// error, then the process aborts. Never for anything a page or a peer can
// cause.

#include <string_view>

namespace vq::base {

[[noreturn]] void fatal(std::string_view message);

}  // namespace vq::base
