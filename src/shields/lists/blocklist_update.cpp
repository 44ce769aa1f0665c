/*
 * Runs one update check from download to swap. The manifest and its signature are fetched first,
 * and no field of the manifest is read until the signature matches its raw bytes. If the version
 * is newer, each list is fetched, compared with its digest in that manifest and gathered in the
 * partial folder. Only when all are there does that folder take the place of the downloaded set,
 * so a failure before the swap leaves the old set untouched.
 */
#include "shields/lists/blocklist_update.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "shields/lists/blocklist_manifest.h"
#include "util/atomic_write.h"
#include "util/crypto.h"
#include "util/encoding.h"
#include "util/http_client.h"
#include "util/minisign.h"
#include "util/utf8.h"

namespace qm::shields {

namespace fs = std::filesystem;

namespace {

// The whole body of one GET, whatever its status: an error page is content too, which the
// signature or the digest then refuses.
util::Result<std::string> fetch(util::HttpClient& client, const std::string& url,
                                std::chrono::milliseconds timeout, std::size_t cap,
                                const std::function<bool()>& stopping) {
  util::HttpRequest request{"GET", url};
  request.timeout = timeout;
  std::string body;
  bool too_big = false;
  util::HttpStreamHandlers handlers;
  handlers.on_data = [&](std::string_view chunk) {
    // The body never grows past `cap`, so the subtraction cannot wrap, while a sum of sizes might.
    // With a cap of 10 and 8 bytes held, a chunk of 2 is taken and one of 3 ends the transfer.
    if (chunk.size() > cap - body.size()) {
      too_big = true;
      return false;
    }
    body.append(chunk);
    return !(stopping && stopping());
  };
  handlers.on_progress = [&](std::uint64_t, std::optional<std::uint64_t>) {
    return !(stopping && stopping());
  };
  auto head = client.stream(request, handlers);
  // Tested before `head`, so that the size is reported and not whatever error the client gives for
  // a transfer its handler broke off.
  if (too_big)
    return util::fail(url + ": the answer is larger than " + std::to_string(cap) + " bytes");
  if (!head) return util::fail(head.error().message);
  return body;
}

util::Status write_into(const fs::path& folder, const std::string& name, std::string_view bytes) {
  return util::atomic_write(folder / name, bytes);
}

}  // namespace

util::Result<bool> update_blocklists(const BlocklistUpdate& u) {
  const auto dir = blocklists_dir(u.folders);
  const auto partial = blocklists_partial_dir(u.folders);
  if (!dir || !partial) return util::fail("no data dir");
  auto client = util::http_client();
  if (!client) return util::fail(client.error());

  const BlocklistLimits& limits = u.limits;
  const std::string& base = u.source.base_url;
  auto manifest_bytes = fetch(*client, base + "/latest.json", limits.manifest_timeout,
                              limits.max_manifest_bytes, u.stopping);
  if (!manifest_bytes) return util::fail(manifest_bytes.error());
  auto signature_body = fetch(*client, base + "/latest.json.sig", limits.manifest_timeout,
                              limits.max_manifest_bytes, u.stopping);
  if (!signature_body) return util::fail(signature_body.error());
  // Only the signature text is passed through utf8_valid; changing a byte of the manifest would
  // break its verification.
  const std::string signature_text = util::utf8_valid(*signature_body);

  const auto key = util::parse_minisign_public_key(u.source.public_key);
  if (!key.key) return util::fail(key.error);
  const auto signature = decode_blocklist_signature(signature_text);
  if (!signature) return util::fail(signature.error());
  if (!blocklist_signature_matches(*key.key, *signature, *manifest_bytes)) {
    return util::fail("blocklist signature does not match");
  }

  auto manifest = parse_blocklist_manifest(*manifest_bytes);
  if (!manifest) return util::fail(manifest.error());
  std::string current;
  // The set in force may be the shipped one, so a served set must be newer than that too, not just
  // newer than the last download.
  if (const auto active = active_blocklists_dir(u.folders)) {
    current = blocklist_version(*active).value_or("");
  }
  if (!version_less(current, manifest->version)) return false;
  // The version becomes a path segment of the list URLs below; numerals alone keep slashes and
  // dots out of it.
  if (!numeric_version(manifest->version)) return false;

  std::error_code ec;
  // Files left by a failed run would otherwise be installed along with the new ones. The result of
  // this call is overwritten by the next, so only failing to create the folder ends the run.
  fs::remove_all(*partial, ec);
  if (fs::create_directories(*partial, ec); ec) return util::fail(ec.message());
  if (!manifest->files_is_array) return util::fail("no files");
  for (const auto& entry : manifest->files) {
    if (!entry) return util::fail(entry.error());
    auto body = fetch(*client, base + "/" + manifest->version + "/" + entry->name,
                      limits.file_timeout, limits.max_file_bytes, u.stopping);
    if (!body) return util::fail(body.error());
    // Checked before writing, so a body with the wrong digest never reaches the partial folder.
    if (util::hex_lower(util::sha256(*body)) != entry->sha256) {
      return util::fail(entry->name + ": checksum mismatch");
    }
    if (auto written = write_into(*partial, entry->name, *body); !written) {
      return util::fail(written.error());
    }
  }
  // Written last, because a folder with "latest.json" counts as a set. The bytes are kept as
  // received, not written out again from the parsed form.
  if (auto written = write_into(*partial, "latest.json", *manifest_bytes); !written) {
    return util::fail(written.error());
  }
  // A rename cannot replace a folder that still has files in it, so the old set is removed first.
  fs::remove_all(*dir, ec);
  if (fs::rename(*partial, *dir, ec); ec) return util::fail(ec.message());
  if (u.installed) u.installed();
  return true;
}

}  // namespace qm::shields
