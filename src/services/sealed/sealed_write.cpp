/*
 * Streams a sealed file to disk: header first, then ciphertext in pieces, then the tag. One nonce
 * serves the whole stream, so the pieces form a single GCM message that can be opened as one blob.
 * Preparing does all the sealing and writing, and the commit afterwards puts the file in place.
 */
#include "services/sealed/sealed_write.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "services/sealed/sealed_file.h"
#include "util/gcm_stream.h"

namespace qm::services {

namespace {

// Large enough for the cipher and the writes to run at full speed, small enough to stay cheap.
constexpr std::size_t kPiece = std::size_t{1} << 20;

}  // namespace

util::Result<util::PreparedWrite> prepare_sealed(const OfflineKey& key,
                                                 std::span<const std::uint8_t> plaintext,
                                                 const std::filesystem::path& path) {
  util::GcmNonce nonce;
  // Drawn before any file work, so a failed random source leaves the disk untouched.
  if (!util::next_gcm_nonce(nonce)) return util::fail("seal failed");
  return util::prepare_write(path, [&](const util::PieceWriter& write) -> util::Status {
    std::array<std::uint8_t, kSealedHeaderSize> header{};
    std::memcpy(header.data(), kSealedMagic.data(), kSealedMagic.size());
    std::copy(nonce.begin(), nonce.end(), header.begin() + kSealedNonceOffset);
    if (auto w = write(header); !w) return w;
    util::GcmEncryption gcm(key, nonce, util::as_bytes(kSealedLabel));
    util::Bytes piece(std::min(plaintext.size(), kPiece));
    // A plaintext of 2.5 MiB goes out as 1, 1 and 0.5 MiB through the same buffer; an empty one
    // skips the loop, leaving header and tag.
    for (std::size_t at = 0; at < plaintext.size(); at += kPiece) {
      const auto in = plaintext.subspan(at, std::min(kPiece, plaintext.size() - at));
      const std::span<std::uint8_t> out(piece.data(), in.size());
      if (!gcm.update(in, out)) return util::fail("seal failed");
      if (auto w = write(out); !w) return w;
    }
    util::GcmTag tag;
    // The tag depends on every piece, so it can only come last.
    if (!gcm.finish(tag)) return util::fail("seal failed");
    return write(tag);
  });
}

util::Status write_sealed(const OfflineKey& key, std::span<const std::uint8_t> plaintext,
                          const std::filesystem::path& path) {
  auto prepared = prepare_sealed(key, plaintext, path);
  if (!prepared) return util::fail(prepared.error());
  return prepared->commit();
}

}  // namespace qm::services
