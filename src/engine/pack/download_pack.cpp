#include "engine/pack/download_pack.h"

#include <fstream>
#include <system_error>

#include "engine/pack/manifest.h"
#include "engine/pack/pack_fetch.h"
#include "engine/pack/pack_files.h"
#include "engine/pack/pack_signature.h"
#include "engine/state/pack_folder.h"
#include "util/http_client.h"
#include "util/utf8.h"

namespace qm::engine {

namespace fs = std::filesystem;

namespace {

util::Status write_whole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) return util::fail(std::system_category().message(errno ? errno : EIO));
  return {};
}

util::Status run(const PackSource& source, PackInstallHost& host) {
  if (!source.engine_dir) return util::fail("no application data folder");
  const fs::path staging = *source.engine_dir / (std::string(kPackVersion) + kStagingSuffix);
  const fs::path pack = *source.engine_dir / kPackVersion;
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return util::fail(ec.message());
  auto client = util::http_client();
  if (!client) return util::fail(client.error());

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
  if (manifest->version != kPackVersion)
    return util::fail("The pack on the server does not match this app version.");
  const auto platform = manifest->platforms.find(source.platform);
  if (platform == manifest->platforms.end())
    return util::fail(
        "Offline editing is not available for this computer yet. Documents open with the "
        "Quillmark server.");
  const std::vector<PackFile>& files = platform->second;
  std::uint64_t total = 0;
  for (const PackFile& f : files) total += f.size;
  std::uint64_t done = 0;
  for (const PackFile& f : files) {
    if (!pack_file_name_ok(f.name)) return util::fail(kManifestInvalid);
    TransferWatch watch(host, source.stall);
    const std::string url = source.base_url + "/" + source.platform + "/" + f.name;
    auto got = download_pack_file(
        *client, url, staging, f, watch, source.progress_every,
        [&](std::uint64_t have) { host.report(PackStatus::downloading(done + have, total)); });
    if (!got) return got;
    done += f.size;
    host.report(PackStatus::downloading(done, total));
  }
  host.report(PackStatus::verifying());
  if (auto ok = verify_pack_files(staging, files); !ok) return ok;
  if (auto ok = write_whole(staging / "manifest.json", *manifest_bytes); !ok) return ok;
  if (auto ok = write_whole(staging / "manifest.json.sig", *signature); !ok) return ok;
  fs::remove_all(pack, ec);
  fs::rename(staging, pack, ec);
  if (ec) return util::fail(ec.message());
  host.report(PackStatus::installed());
  host.installed();
  return {};
}

}  // namespace

void download_pack(const PackSource& source, PackInstallHost& host) {
  if (auto done = run(source, host); !done) host.report(PackStatus::error(done.error()));
}

}  // namespace qm::engine
