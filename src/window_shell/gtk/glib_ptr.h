#pragma once
// Owners for what GLib hands out, so that no path frees by hand:
// - GPtr<T>: one reference to a GObject, dropped by the destructor.
// - GUniquePtr<T>: memory and boxed values freed with the function the table
//   below names for their type (g_free, g_error_free, g_strfreev, ...).
// - GUniqueOutPtr<T>: the same for an out-parameter (`GError**`, `char**`),
//   filled through out().

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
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

// The free function of each type GUniquePtr holds.
template <class T>
struct GFree;
#define VQ_GLIB_FREE(Type, function)                \
  template <>                                       \
  struct GFree<Type> {                              \
    void operator()(Type* p) const { function(p); } \
  };
VQ_GLIB_FREE(char, g_free)
VQ_GLIB_FREE(char*, g_strfreev)  // a NULL-terminated string vector
VQ_GLIB_FREE(GError, g_error_free)
VQ_GLIB_FREE(GBytes, g_bytes_unref)
VQ_GLIB_FREE(GVariant, g_variant_unref)
#undef VQ_GLIB_FREE

template <class T>
using GUniquePtr = std::unique_ptr<T, GFree<T>>;

template <class T>
class GUniqueOutPtr {
 public:
  GUniqueOutPtr() = default;
  GUniqueOutPtr(const GUniqueOutPtr&) = delete;
  GUniqueOutPtr& operator=(const GUniqueOutPtr&) = delete;
  ~GUniqueOutPtr() { reset(); }

  // For the callee to fill; whatever was held before is freed first.
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  GUniquePtr<T> release() { return GUniquePtr<T>(std::exchange(p_, nullptr)); }

 private:
  void reset() {
    if (p_) GFree<T>()(std::exchange(p_, nullptr));
  }
  T* p_ = nullptr;
};

}  // namespace vq::window_shell::gtk
