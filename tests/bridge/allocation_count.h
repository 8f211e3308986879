#pragma once
// Counts the heap allocations (every form of operator new) that the calling
// thread makes while a callable runs. The test program that links this file
// gets a counting operator new for all of its code.

#include <cstddef>

namespace vq::test {

namespace detail {
void start_counting_allocations();
std::size_t stop_counting_allocations();
}  // namespace detail

template <class F>
std::size_t allocations_during(F&& fn) {
  detail::start_counting_allocations();
  fn();
  return detail::stop_counting_allocations();
}

}  // namespace vq::test
