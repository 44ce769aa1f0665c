#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace qm::platform::gtk {

// Owns one reference to a GObject.
template <typename T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectRef adopt(T* object) {
    GObjectRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own.
  static GObjectRef share(T* object) {
    if (object) g_object_ref(object);
    return adopt(object);
  }
  // Adds a reference of its own, sinking a floating one.
  static GObjectRef sink(T* object) {
    if (object) g_object_ref_sink(object);
    return adopt(object);
  }

  GObjectRef(const GObjectRef& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectRef() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }

 private:
  T* object_ = nullptr;
};

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct KeyFileFree {
  void operator()(GKeyFile* k) const { g_key_file_free(k); }
};

struct GVariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
// Holds a GVariant reference; sink floating values with g_variant_ref_sink before storing them.
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Receives a GError out-parameter and keeps it.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  GError** out() { return &error_; }
  ~ErrorSlot() {
    if (error_) g_error_free(error_);
  }
  explicit operator bool() const { return error_ != nullptr; }
  const char* message() const { return error_ ? error_->message : ""; }
  const GError* get() const { return error_; }

 private:
  GError* error_ = nullptr;
};

// Hands ownership of a C++ object to a GLib callback as its user data; `release_boxed` is the
// matching destroy notify.
template <typename T>
gpointer box_for_glib(std::unique_ptr<T> value) {
  return value.release();
}
template <typename T>
void release_boxed(gpointer data) {
  std::unique_ptr<T> drop(static_cast<T*>(data));
}
template <typename T>
std::unique_ptr<T> unbox_from_glib(gpointer data) {
  return std::unique_ptr<T>(static_cast<T*>(data));
}

// Hands a callable to a C callback as user data; the callback takes it back with take_user_data.
template <class F>
gpointer to_user_data(F f) {
  return std::make_unique<F>(std::move(f)).release();
}
template <class F>
std::unique_ptr<F> take_user_data(gpointer data) {
  return std::unique_ptr<F>(static_cast<F*>(data));
}

}  // namespace qm::platform::gtk
