#pragma once

// A built-once map from 64-bit keys to lists of postings: one open-addressing table of keys
// with their list's place, and the lists laid end to end, so that a lookup is a probe and a
// slice. A posting carries what lets a check pass over a filter without reading it.

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "shields/filters/request.h"

namespace qm::shields::filters {

struct Posting {
  enum Roles : std::uint8_t {
    kBlock = 1,        // a block the verdict looks at (plain or with a redirect)
    kException = 2,    // a plain exception
    kRedirect = 4,     // `$redirect`, `$redirect-rule` and their exceptions
    kRemoveParam = 8,  // `$removeparam` and its exceptions
    kImportant = 16,
    kHostAnchor = 32,  // the pattern starts at the host or one of its labels
    kLeftAnchor = 64,  // the pattern starts the URL
  };
  static constexpr std::uint16_t kNoOffset = 0xffff;

  // Above the request types' bits (type_bit), those of the parties the filter takes.
  static constexpr std::uint16_t kFirstParty = 1u << 12;
  static constexpr std::uint16_t kThirdParty = 1u << 13;
  static_assert(kRequestTypeCount <= 12);

  std::uint32_t filter = 0;
  std::uint16_t admits = 0;  // the filter's request types and parties
  // Where the key token starts in the pattern when every match puts it at a fixed distance
  // from the match's start; kNoOffset when the pattern must be searched for.
  std::uint16_t key_offset = kNoOffset;
  std::uint8_t roles = 0;
  // The pattern's first character, when the key token has a fixed offset past it: the URL's
  // character where the match would start must be it (a "^" there: a separator). Most filters
  // filed under a common token fail here, without their own memory being read. Of a posting
  // filed under no token: a character that the (lower-case) URL must hold somewhere. 0 for none.
  char first = 0;
  // The pattern's character just before the key token when it has a fixed offset: a literal
  // separator or "^". 0 for none.
  char before = 0;
  // Of a key token with a fixed offset: how many of the pattern's bytes after it, up to four
  // and before any "*" or "^", are in `follow`; with kFollowCaret, a "^" comes next. The URL's
  // bytes after its token must be these (lowered) and then a separator or its end: most
  // filters that their key's first character lets through differ from the URL here.
  static constexpr std::uint8_t kFollowCaret = 8;
  std::uint8_t follow_size = 0;
  std::uint32_t follow = 0;  // the bytes as they lie in memory, then zeros
  // The bits of `follow` that its first `size` bytes take.
  static constexpr std::uint32_t follow_mask(std::uint8_t size) {
    constexpr auto kMasks = [] {
      std::array<std::uint32_t, 5> masks{};
      for (std::size_t n = 0; n < masks.size(); ++n) {
        std::array<unsigned char, 4> bytes{};
        for (std::size_t k = 0; k < n; ++k) bytes[k] = 0xff;
        masks[n] = std::bit_cast<std::uint32_t>(bytes);
      }
      return masks;
    }();
    return kMasks[size & 7];
  }
};
static_assert(sizeof(Posting) == 16);

class TokenIndex {
 public:
  TokenIndex() = default;
  // Pairs of key and posting, in any order; a key's postings keep their order. The keys are
  // hashes whose bits are all well mixed: the index takes its slot and filter bits from them
  // as they are.
  explicit TokenIndex(const std::vector<std::pair<std::uint64_t, Posting>>& entries);

  // Here rather than out of line: a check looks up every token of its URL.
  std::span<const Posting> find(std::uint64_t key) const {
    if (slots_.empty() || !bloom_holds(key)) return {};
    std::uint64_t n = key & mask_;
    while (slots_[n].count != 0 && slots_[n].key != key) n = (n + 1) & mask_;
    const Slot& s = slots_[n];
    if (s.count == 0) return {};
    return std::span<const Posting>(postings_.data() + s.start, s.count);
  }
  // False when find(key) is surely empty; true for every key and a few others.
  bool may_hold(std::uint64_t key) const { return !slots_.empty() && bloom_holds(key); }
  // Asks for the memory that find(key) reads: the tables are larger than the caches, and a
  // check that asks for all its keys first waits for their misses together, not one by one.
  void prefetch(std::uint64_t key) const {
    if (slots_.empty()) return;
    __builtin_prefetch(&bloom_[((key >> 40) & bloom_mask_) / 64]);
    __builtin_prefetch(&slots_[key & mask_]);
  }
  std::size_t largest_list() const;

 private:
  bool bloom_holds(std::uint64_t key) const {
    const std::uint64_t bit = (key >> 40) & bloom_mask_;
    return (bloom_[bit / 64] & (1ull << (bit % 64))) != 0;
  }
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t start = 0;
    std::uint32_t count = 0;  // 0: an empty slot
  };
  std::size_t slot_of(std::uint64_t key) const;

  std::vector<Slot> slots_;
  std::vector<Posting> postings_;
  std::uint64_t mask_ = 0;
  // One bit a key, in a table small enough to stay in the cache: most of a URL's tokens are
  // no key, and this answers them without touching the slots.
  std::vector<std::uint64_t> bloom_;
  std::uint64_t bloom_mask_ = 0;
};

}  // namespace qm::shields::filters
