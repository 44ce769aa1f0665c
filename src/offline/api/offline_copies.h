#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/crypto.h"
#include "util/result.h"

namespace qm::offline {

// A cached service document as the recent list and the opening of offline copies see it.
struct CloudCopy {
  std::string file_id;
  std::string name;
  std::string version;
  std::uint64_t cached_ms = 0;
};

// The sealed offline copies, as documents reach them. Any thread except where noted; each call
// takes the offline state's mutex for one short step (after the documents' own, never before).
class OfflineCopies {
 public:
  virtual ~OfflineCopies() = default;
  // Seals the bytes into a ".qmcache" file; "not ready" before the offline state and its key.
  virtual util::Status write_sealed_copy(const std::filesystem::path& path,
                                         std::span<const std::uint8_t> bytes) = 0;
  // The offline copy of a service file was written: its upload is queued (or refreshed), the
  // next pass is due now, and the document windows and the tray are told.
  virtual void queue_upload(const std::string& file_id, const std::string& name) = 0;
  // The opened bytes: "not ready", the read's text or "The offline copy could not be read.".
  virtual util::Result<util::Bytes> read_offline_copy(const std::filesystem::path& path) = 0;
  // The cache file of a service file id; none for an id that names no cache file.
  virtual std::optional<std::filesystem::path> cloud_cache_path(const std::string& file_id) = 0;
  // In file-id order.
  virtual std::vector<CloudCopy> cloud_cache_entries() = 0;
  // The offline state exists and its last pass could not reach the service (not merely unknown).
  virtual bool service_offline() = 0;
};

// Which offline copies document windows show. Any thread; it takes the documents' lock, so it
// is never asked with the offline state's mutex held.
class ShownCopies {
 public:
  virtual ~ShownCopies() = default;
  virtual bool shows(const std::filesystem::path& cache_file) = 0;
};

// Extension exactly "qmcache".
inline bool is_qmcache_ext(const std::filesystem::path& path) {
  return path.extension() == ".qmcache";
}

// Until the offline state is built.
class InterimOfflineCopies final : public OfflineCopies {
 public:
  util::Status write_sealed_copy(const std::filesystem::path&,
                                 std::span<const std::uint8_t>) override {
    return util::fail("not ready");
  }
  void queue_upload(const std::string&, const std::string&) override {}
  util::Result<util::Bytes> read_offline_copy(const std::filesystem::path&) override {
    return util::fail("not ready");
  }
  std::optional<std::filesystem::path> cloud_cache_path(const std::string&) override {
    return std::nullopt;
  }
  std::vector<CloudCopy> cloud_cache_entries() override { return {}; }
  bool service_offline() override { return false; }
};

}  // namespace qm::offline
