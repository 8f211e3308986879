#pragma once
// Errors as values: every fallible operation returns Result<T>, an error
// carries its message text, and nothing reaches a caller by unwinding.
//
// Reading the value of an error (or the error of a value) is a programming
// fault: it stops the process with the message rather than throw. Pass an
// error on with VQ_TRY:
//
//   auto text = VQ_TRY(read_file(path));      // a Result<T>: its value
//   VQ_TRY(write_file(path, text));            // a Status: nothing
//
// The macro returns the error from the enclosing function, which must
// return a Result (of any type) or a Status.

#include <string>
#include <utility>
#include <variant>

#include "base/fatal.h"

namespace vq::base {

namespace detail {
[[noreturn, gnu::cold]] inline void result_misread(const char* what, const std::string* message) {
  std::string line = std::string("Result: read ") + what;
  if (message) line += ": " + *message;
  fatal(line);
}
}  // namespace detail

struct Error {
  std::string message;
};

inline Error make_error(std::string message) {
  return Error{std::move(message)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return *value_ptr(); }
  const T& value() const& { return *value_ptr(); }
  T&& value() && { return std::move(*value_ptr()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return *error_ptr(); }
  Error&& error() && { return std::move(*error_ptr()); }
  const std::string& message() const { return error().message; }

 private:
  T* value_ptr() {
    if (T* value = std::get_if<0>(&v_)) [[likely]]
      return value;
    detail::result_misread("the value of an error", &std::get<1>(v_).message);
  }
  const T* value_ptr() const { return const_cast<Result*>(this)->value_ptr(); }
  Error* error_ptr() {
    if (Error* error = std::get_if<1>(&v_)) [[likely]]
      return error;
    detail::result_misread("the error of a value", nullptr);
  }
  const Error* error_ptr() const { return const_cast<Result*>(this)->error_ptr(); }

  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }
  const std::string& message() const { return error_.message; }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

namespace detail {
// What VQ_TRY leaves behind: a Result's value, nothing for a Status.
template <class T>
T take_value(Result<T>&& result) {
  return std::move(result).value();
}
inline void take_value(Status&&) {}
}  // namespace detail

}  // namespace vq::base

// The value of `expr` (a Result or Status); on an error, returns it from the
// enclosing function. A GNU statement expression, as GCC and Clang take it.
#define VQ_TRY(expr)                                               \
  ({                                                               \
    auto vq_try_result_ = (expr);                                  \
    if (!vq_try_result_) [[unlikely]]                              \
      return ::vq::base::Error(std::move(vq_try_result_).error()); \
    ::vq::base::detail::take_value(std::move(vq_try_result_));     \
  })
