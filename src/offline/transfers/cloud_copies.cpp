/*
 * Moves whole documents between the sealed cache files and the service. An upload or a comparison
 * opens the cache file with the key and works on the plain bytes in memory; a fetch goes the other
 * way and seals the download into the cache file.
 */
#include "offline/transfers/cloud_copies.h"

#include "offline/state/cloud_cache.h"
#include "services/sealed/sealed_file.h"
#include "services/sealed/sealed_write.h"
#include "util/read_file.h"

namespace qm::offline {

util::Result<util::Bytes> open_cache_file(Offline& offline, std::string_view id) {
  // Tested before the id is used to find a file on disk.
  if (!is_cloud_file_id(id)) return util::fail("bad id");
  auto sealed = util::read_file(cache_file_of(offline, id));
  if (!sealed) return util::fail(sealed.error());
  const auto key = offline.key();
  // A missing key and a failed opening give the same text, which the sync pass compares to tell
  // this case from errors worth retrying. A failed read keeps its own text.
  auto plain = key ? services::open_sealed(*key, util::as_bytes(*sealed)) : std::nullopt;
  if (!plain) return util::fail(kCacheUnreadable);
  return std::move(*plain);
}

WriteBackOutcome write_back_cloud_copy(Offline& offline, const std::string& origin,
                                       const std::string& cookie, std::string_view id,
                                       std::string_view base_version, bool force,
                                       const TransferLimits& limits) {
  using Kind = WriteBackOutcome::Kind;
  auto plain = open_cache_file(offline, id);
  if (!plain) return {Kind::error, plain.error()};
  auto client = util::http_client();
  if (!client) return {Kind::error, client.error()};
  // A view into `plain`, which has to live until the transfer returns.
  const std::string_view bytes(reinterpret_cast<const char*>(plain->data()), plain->size());
  return wopi_write_back(*client, origin, cookie, id, bytes, base_version, force, limits);
}

std::optional<std::string> service_holds_copy(Offline& offline, const std::string& origin,
                                              const std::string& cookie, std::string_view id,
                                              const TransferLimits& limits) {
  auto plain = open_cache_file(offline, id);
  if (!plain) return std::nullopt;
  auto client = util::http_client();
  if (!client) return std::nullopt;
  auto download = download_cloud_file(*client, origin, cookie, id, limits);
  if (!download) return std::nullopt;
  const std::string_view mine(reinterpret_cast<const char*>(plain->data()), plain->size());
  if (download->bytes != mine) return std::nullopt;
  // The version may be empty; having a value at all is what tells the caller that the bytes match.
  return std::move(download->version);
}

util::Status fetch_cloud_copy(Offline& offline, CloudReloads& reloads, const std::string& origin,
                              const std::string& cookie, std::string_view id,
                              const TransferLimits& limits) {
  auto client = util::http_client();
  if (!client) return util::fail(client.error());
  auto download = download_cloud_file(*client, origin, cookie, id, limits);
  if (!download) return util::fail(download.error());
  const auto key = offline.key();
  if (!key) return util::fail("not ready");
  // The order matters: the uploads are dropped after the new copy is on disk, so a failed write
  // leaves them queued, and windows reload once the new copy is there to read.
  if (auto written =
          services::write_sealed(*key, util::as_bytes(download->bytes), cache_file_of(offline, id));
      !written) {
    return written;
  }
  upload_done(offline, id, download->version);
  reloads.reload_cloud_version(std::string(id));
  return {};
}

}  // namespace qm::offline
