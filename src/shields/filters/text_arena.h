#pragma once

// Short texts kept for the life of an engine, laid end to end in large blocks: one allocation
// per block instead of one per filter, and a block never moves, so views into it stay valid
// when the arena moves. Internal to the engine.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::shields::filters {

class TextArena {
 public:
  TextArena() = default;
  // A moved-from arena starts afresh: the open block went with the move.
  TextArena(TextArena&& other) noexcept
      : blocks_(std::move(other.blocks_)),
        next_(std::exchange(other.next_, nullptr)),
        left_(std::exchange(other.left_, 0)) {
    other.blocks_.clear();
  }
  TextArena& operator=(TextArena&& other) noexcept {
    if (this != &other) {
      blocks_ = std::move(other.blocks_);
      other.blocks_.clear();
      next_ = std::exchange(other.next_, nullptr);
      left_ = std::exchange(other.left_, 0);
    }
    return *this;
  }

  // A copy of `text` that lives as long as the arena.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    char* at = room(text.size());
    std::memcpy(at, text.data(), text.size());
    return std::string_view(at, text.size());
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

  char* room(std::size_t size) {
    if (size > left_) {
      // A text larger than a block gets one of its own; the current block stays open.
      if (size > kBlock / 4)
        return blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(size)).get();
      blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(kBlock));
      next_ = blocks_.back().get();
      left_ = kBlock;
    }
    char* at = next_;
    next_ += size;
    left_ -= size;
    return at;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace qm::shields::filters
