#pragma once

#include <mutex>
#include <utility>

namespace qm::docs {

namespace detail {
// Ends the process when a thread that holds one of the documents' locks takes another: two of
// them never nest, so a nesting is a deadlock waiting for its moment.
void enter_docs_lock();
void leave_docs_lock();
}  // namespace detail

// A member of the documents' state, reachable only under its own lock.
template <typename T>
class DocsGuarded {
 public:
  class Locked {
   public:
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }
    ~Locked() {
      if (owner_) {
        owner_->mutex_.unlock();
        detail::leave_docs_lock();
      }
    }
    Locked(Locked&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), value_(o.value_) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    Locked& operator=(Locked&&) = delete;

   private:
    friend class DocsGuarded;
    explicit Locked(DocsGuarded& owner) : owner_(&owner), value_(&owner.value_) {
      detail::enter_docs_lock();
      owner_->mutex_.lock();
    }
    DocsGuarded* owner_;
    T* value_;
  };

  Locked lock() { return Locked(*this); }
  T copy() { return *lock(); }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace qm::docs
