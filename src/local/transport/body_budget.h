#pragma once

#include <cstddef>
#include <mutex>

namespace qm::local {

// The bytes of request bodies all connections may hold at once: past it a body is refused, so
// that many large uploads cannot take the process's memory. Its lock is taken alone. Any thread.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t limit) : limit_(limit) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // What one body holds; given back when it goes.
  class Lease {
   public:
    Lease() = default;
    explicit Lease(BodyBudget& budget) : budget_(&budget) {}
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();
    // Holds `bytes` in all; false (holding what it held) when the budget has no room.
    bool hold(std::size_t bytes);

   private:
    BodyBudget* budget_ = nullptr;
    std::size_t held_ = 0;
  };

  std::size_t in_use() const;

 private:
  bool take(std::size_t bytes);
  void give_back(std::size_t bytes);

  mutable std::mutex mutex_;
  const std::size_t limit_;
  std::size_t used_ = 0;
};

}  // namespace qm::local
