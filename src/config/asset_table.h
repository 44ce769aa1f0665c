#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::config {

// A content-security-policy source text such as "'sha256-…'" and the directive it belongs to.
struct CspHash {
  enum class Kind { script, style };
  Kind kind;
  std::string_view source;
};

// One embedded file: its path ("/" first), its brotli stream and the size of its content.
struct AssetEntry {
  std::string_view path;
  std::span<const std::uint8_t> stored;
  std::size_t size;
};

// The hashes of the inline scripts of one HTML page.
struct PageHashEntry {
  std::string_view path;
  std::span<const CspHash> hashes;
};

// A map made at build time: `slots` has a power-of-two length and holds, for the slot that the
// seeded hash of a path selects, the index of that path's entry or -1.
struct PerfectHashIndex {
  std::uint64_t seed;
  std::span<const std::int32_t> slots;
};

// The constant tables the asset generator writes.
struct AssetTableData {
  std::span<const AssetEntry> files;
  PerfectHashIndex file_index;
  std::span<const CspHash> script_hashes;
  std::span<const PageHashEntry> page_hashes;
  PerfectHashIndex page_index;
};

// The hash behind the build-time maps (FNV-1a, 64 bits, started from the seed).
constexpr std::uint64_t asset_path_hash(std::uint64_t seed, std::string_view key) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  // Final mix so that the low bits, which pick the slot, depend on every byte.
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 32;
  return h;
}

// Index of `key` in a build-time map, or nothing: one hash and one comparison.
template <typename Entry>
std::optional<std::size_t> perfect_hash_find(const PerfectHashIndex& index,
                                             std::span<const Entry> entries, std::string_view key) {
  if (index.slots.empty()) return std::nullopt;
  const std::size_t slot = asset_path_hash(index.seed, key) & (index.slots.size() - 1);
  const std::int32_t i = index.slots[slot];
  if (i < 0 || static_cast<std::size_t>(i) >= entries.size()) return std::nullopt;
  if (entries[static_cast<std::size_t>(i)].path != key) return std::nullopt;
  return static_cast<std::size_t>(i);
}

// The embedded front-end files with the policy hashes of their scripts.
class AssetTable {
 public:
  explicit AssetTable(const AssetTableData& data) : data_(&data) {}

  // The full content of the file at `key`, or nothing when there is none or it does not decode.
  std::optional<std::string> get_asset(std::string_view key) const;
  // Every script hash, then the page's own inline-script hashes.
  std::vector<CspHash> asset_csp_hashes(std::string_view key) const;
  // Every entry in table order.
  std::span<const AssetEntry> iter_assets() const { return data_->files; }

 private:
  const AssetTableData* data_;
};

// The table compiled from dist/ (generated).
AssetTable builtin_assets();

}  // namespace qm::config
