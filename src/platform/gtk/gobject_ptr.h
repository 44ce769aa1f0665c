#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace qm::platform::gtk {

// Owns one reference to a GObject.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
  // Adds a reference of our own (sinks a floating one).
  static GObjectPtr retain(T* p) {
    if (p) g_object_ref_sink(p);
    return GObjectPtr(p);
  }
  GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GObjectPtr() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit GObjectPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// Hands a callable to a C callback as user data; the callback takes it back with take().
template <class F>
gpointer to_user_data(F f) {
  return std::make_unique<F>(std::move(f)).release();
}
template <class F>
std::unique_ptr<F> take_user_data(gpointer data) {
  return std::unique_ptr<F>(static_cast<F*>(data));
}

}  // namespace qm::platform::gtk
