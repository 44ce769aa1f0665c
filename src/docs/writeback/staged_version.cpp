/*
 * Reads a version's body once and, when there is a target, hashes and stages the same pieces on
 * the way.
 */
#include "docs/writeback/staged_version.h"

#include <utility>

namespace qm::docs {

util::Result<ReceivedVersion> receive_version(const std::optional<std::filesystem::path>& target,
                                              const BodyReader& read) {
  ReceivedVersion out;
  if (!target) {
    auto bytes = read({});
    if (!bytes) return util::fail(bytes.error());
    out.bytes = std::move(*bytes);
    return out;
  }
  // Stays empty when prepare_write never ran the callback, which is how that case is told from a
  // failed read.
  std::optional<util::Result<std::vector<std::uint8_t>>> body;
  util::Sha256 hash;
  auto prepared = util::prepare_write(*target, [&](const util::PieceWriter& write) {
    util::Status wrote;
    body = read([&](std::span<const std::uint8_t> piece) {
      hash.update(piece);
      // After a failed write the later pieces are only hashed, and the read still goes on to its
      // end.
      if (wrote) wrote = write(piece);
    });
    if (!*body) return util::Status(util::fail(body->error()));
    return wrote;
  });
  // No temporary file could be made (a folder the user may not write): read it all the same.
  if (!body) body = read({});
  if (!*body) return util::fail(body->error());
  out.bytes = std::move(**body);
  if (prepared) out.staged.emplace(StagedVersion{*target, std::move(*prepared), hash.finish()});
  return out;
}

}  // namespace qm::docs
