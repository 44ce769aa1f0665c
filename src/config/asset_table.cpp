/*
 * Serves embedded files and the script hashes for their pages. Both lookups go through the perfect
 * hash to an entry index; get_asset then unpacks that entry's brotli stream, afresh on each call,
 * while asset_csp_hashes joins the shared hashes with the page's own.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace qm::config {
namespace {

constexpr std::size_t kBuffer = 4096;

// Lets unique_ptr destroy the decoder on every return path.
struct DecoderFree {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// `size` only reserves memory; the decoded length is not compared with it.
std::optional<std::string> decode(std::span<const std::uint8_t> stored, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(size);
  std::uint8_t in_buf[kBuffer];
  std::uint8_t out_buf[kBuffer];
  std::size_t offset = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf;
  for (;;) {
    // Refills only once the decoder has used up the chunk, since copying earlier would overwrite
    // unread input. A 5000-byte stream arrives as 4096 and then 904 bytes.
    if (avail_in == 0 && offset < stored.size()) {
      avail_in = std::min(kBuffer, stored.size() - offset);
      std::copy_n(stored.data() + offset, avail_in, in_buf);
      offset += avail_in;
      next_in = in_buf;
    }
    std::size_t avail_out = kBuffer;
    std::uint8_t* next_out = out_buf;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                                &avail_out, &next_out, nullptr);
    // The decoder lowers avail_out by what it wrote, so the difference is this round's output.
    // When it needs more room, the loop simply runs again with an empty buffer.
    out.append(reinterpret_cast<const char*>(out_buf), kBuffer - avail_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream make it invalid.
      if (avail_in != 0 || offset != stored.size()) return std::nullopt;
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0 && offset == stored.size()) {
      return std::nullopt;  // truncated
    }
  }
}

}  // namespace

std::optional<std::string> AssetTable::get_asset(std::string_view key) const {
  const auto i = perfect_hash_find(data_->file_index, data_->files, key);
  if (!i) return std::nullopt;
  const AssetEntry& e = data_->files[*i];
  return decode(e.stored, e.size);
}

std::vector<CspHash> AssetTable::asset_csp_hashes(std::string_view key) const {
  std::vector<CspHash> out(data_->script_hashes.begin(), data_->script_hashes.end());
  // A key without a page entry still gets the shared hashes.
  if (const auto i = perfect_hash_find(data_->page_index, data_->page_hashes, key)) {
    const auto own = data_->page_hashes[*i].hashes;
    out.insert(out.end(), own.begin(), own.end());
  }
  return out;
}

}  // namespace qm::config
