#pragma once
// Owning references to GObjects (and to g_malloc'ed memory): one ref, dropped
// by the destructor.

#include <glib-object.h>

#include <utility>

namespace vq::window_shell::gtk {

template <class T>
class GPtr {
 public:
  GPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GPtr adopt(T* p) { return GPtr(p); }
  // Adds a reference of its own.
  static GPtr ref(T* p) {
    if (p) g_object_ref(p);
    return GPtr(p);
  }
  GPtr(const GPtr&) = delete;
  GPtr& operator=(const GPtr&) = delete;
  GPtr(GPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  GPtr& operator=(GPtr&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~GPtr() { reset(); }

  void reset() {
    if (p_) g_object_unref(std::exchange(p_, nullptr));
  }
  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit GPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

// g_free on scope exit.
class GCharPtr {
 public:
  explicit GCharPtr(char* p) : p_(p) {}
  GCharPtr(const GCharPtr&) = delete;
  GCharPtr& operator=(const GCharPtr&) = delete;
  ~GCharPtr() { g_free(p_); }
  const char* get() const { return p_; }

 private:
  char* p_;
};

}  // namespace vq::window_shell::gtk
