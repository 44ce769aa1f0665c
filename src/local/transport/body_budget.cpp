/*
 * Counts request-body bytes against one shared limit: a lease takes them as its body grows and
 * returns them when it is destroyed or overwritten.
 */
#include "local/transport/body_budget.h"

#include <utility>

namespace qm::local {

BodyBudget::Lease::Lease(Lease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), held_(std::exchange(other.held_, 0)) {}

BodyBudget::Lease& BodyBudget::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    if (budget_) budget_->give_back(held_);
    budget_ = std::exchange(other.budget_, nullptr);
    held_ = std::exchange(other.held_, 0);
  }
  return *this;
}

BodyBudget::Lease::~Lease() {
  if (budget_) budget_->give_back(held_);
}

bool BodyBudget::Lease::hold(std::size_t bytes) {
  // A smaller total keeps the larger hold; a lease without a budget refuses.
  if (!budget_ || bytes <= held_) return budget_ != nullptr;
  // Only the growth is taken: going from 40 to 50 asks for 10.
  if (!budget_->take(bytes - held_)) return false;
  held_ = bytes;
  return true;
}

std::size_t BodyBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return used_;
}

bool BodyBudget::take(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // `used_` never passes `limit_`, so this cannot wrap, while `used_ + bytes` could.
  if (bytes > limit_ - used_) return false;
  used_ += bytes;
  return true;
}

void BodyBudget::give_back(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  used_ -= bytes;
}

}  // namespace qm::local
