/*
 * Downloads the editing pack into a staging folder, then puts that folder in the place of the
 * installed pack. The manifest and its signature come first, and the manifest is not parsed until
 * the signature has passed. It then lists the files to fetch, and their sizes and digests are
 * checked once all of them are there. A run that ends early leaves the staging folder behind, so a
 * later run can go on from the files in it. The first failing step ends the run and its message
 * becomes the error status.
 */
#include "engine/pack/download_pack.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "engine/pack/manifest.h"
#include "engine/pack/pack_fetch.h"
#include "engine/pack/pack_files.h"
#include "engine/pack/pack_signature.h"
#include "engine/state/pack_folder.h"
#include "util/atomic_write.h"
#include "util/http_client.h"
#include "util/utf8.h"

namespace qm::engine {

namespace fs = std::filesystem;

namespace {

// A folder's entries to the storage device: a rename into it, or out of it, survives a power
// loss only then.
util::Status sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return util::fail(std::system_category().message(errno));
  const int rc = ::fsync(fd);
  // Saved before close(), which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (rc != 0) return util::fail(std::system_category().message(error));
  return {};
}

util::Status run(const PackSource& source, PackInstallHost& host) {
  if (!source.engine_dir) return util::fail("no application data folder");
  // Both folders have the same parent, so the swap at the end is one rename, and syncing that
  // parent records it.
  const fs::path staging = *source.engine_dir / (std::string(kPackVersion) + kStagingSuffix);
  const fs::path pack = *source.engine_dir / kPackVersion;
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return util::fail(ec.message());
  auto client = util::http_client();
  if (!client) return util::fail(client.error());

  // Each request gets a watch of its own, because a stop reason stays set and the stall clock
  // belongs to one transfer.
  TransferWatch manifest_watch(host, source.stall);
  auto manifest_bytes = fetch_pack_bytes(*client, source.base_url + "/manifest.json",
                                         kManifestLimit, kManifestInvalid, manifest_watch);
  if (!manifest_bytes) return util::fail(manifest_bytes.error());
  TransferWatch signature_watch(host, source.stall);
  auto signature = fetch_pack_bytes(*client, source.base_url + "/manifest.json.sig",
                                    kSignatureLimit, "bad signature", signature_watch);
  if (!signature) return util::fail(signature.error());
  if (auto ok = verify_pack_signature(source.pubkey, *manifest_bytes, util::utf8_valid(*signature));
      !ok)
    return ok;
  auto manifest = parse_manifest(*manifest_bytes);
  if (!manifest) return util::fail(manifest.error());
  // A correctly signed manifest of another pack version passes the signature check, so it has to
  // be refused here.
  if (manifest->version != kPackVersion)
    return util::fail("The pack on the server does not match this app version.");
  const auto platform = manifest->platforms.find(source.platform);
  if (platform == manifest->platforms.end())
    return util::fail(
        "Offline editing is not available for this computer yet. Documents open with the "
        "Quillmark server.");
  const std::vector<PackFile>& files = platform->second;
  // The sum cannot wrap, since parse_manifest has bounded it by kPackSizeLimit.
  std::uint64_t total = 0;
  for (const PackFile& f : files) total += f.size;
  std::uint64_t done = 0;
  for (const PackFile& f : files) {
    // The name becomes part of the URL and of a path under staging, so it is checked before either
    // use.
    if (!pack_file_name_ok(f.name)) return util::fail(kManifestInvalid);
    TransferWatch watch(host, source.stall);
    const std::string url = source.base_url + "/" + source.platform + "/" + f.name;
    // Progress counts over the whole pack: with files of 100 and 50 bytes, 20 bytes into the
    // second reports 120 of 150.
    auto got = download_pack_file(
        *client, url, staging, f, watch, source.progress_every,
        [&](std::uint64_t have) { host.report(PackStatus::downloading(done + have, total)); });
    if (!got) return got;
    done += f.size;
    host.report(PackStatus::downloading(done, total));
  }
  host.report(PackStatus::verifying());
  if (auto ok = verify_pack_files(staging, files); !ok) return ok;
  // The manifest makes the folder count as a pack: it and its signature are on the device, with
  // the folder's entries, before the rename, and the rename is too before "installed".
  if (auto ok = util::atomic_write(staging / "manifest.json", *manifest_bytes); !ok) return ok;
  if (auto ok = util::atomic_write(staging / "manifest.json.sig", *signature); !ok) return ok;
  if (auto ok = sync_folder(staging); !ok) return ok;
  // A rename cannot replace a folder that still has entries, so the old pack goes first. The
  // rename overwrites `ec`, so only its own result decides.
  fs::remove_all(pack, ec);
  fs::rename(staging, pack, ec);
  if (ec) return util::fail(ec.message());
  if (auto ok = sync_folder(*source.engine_dir); !ok) return ok;
  host.report(PackStatus::installed());
  host.installed();
  return {};
}

}  // namespace

void download_pack(const PackSource& source, PackInstallHost& host) {
  if (auto done = run(source, host); !done) host.report(PackStatus::error(done.error()));
}

}  // namespace qm::engine
