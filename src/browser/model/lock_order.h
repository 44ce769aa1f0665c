#pragma once

#include <mutex>
#include <utility>

namespace qm::browser {

// The browser's locks in the one order they may nest: a thread holding a lock may only take one
// of a higher rank. So a file's write lock comes before everything, `windows` may be held while
// one other member lock is taken, and two member locks never nest. Every violation ends the
// process at once, in tests and in use alike: a wrong order is a deadlock waiting for its moment.
enum class LockRank { file_write = 0, windows = 1, member = 2 };

namespace detail {
void enter_rank(LockRank rank);
void leave_rank(LockRank rank);
}  // namespace detail

template <LockRank R>
class RankedMutex {
 public:
  void lock() {
    detail::enter_rank(R);
    mutex_.lock();
  }
  void unlock() {
    mutex_.unlock();
    detail::leave_rank(R);
  }

 private:
  std::mutex mutex_;
};

// A value reachable only under its own lock.
template <typename T, LockRank R = LockRank::member>
class Guarded {
 public:
  class Locked {
   public:
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }

   private:
    friend class Guarded;
    Locked(RankedMutex<R>& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<RankedMutex<R>> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Locked lock() { return Locked(mutex_, value_); }
  // A copy taken under the lock, for work that must not hold it.
  T copy() { return *lock(); }

 private:
  RankedMutex<R> mutex_;
  T value_{};
};

}  // namespace qm::browser
