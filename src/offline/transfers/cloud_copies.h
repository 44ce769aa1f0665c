#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "offline/state/offline.h"
#include "offline/transfers/service_transfers.h"
#include "util/crypto.h"
#include "util/result.h"

namespace qm::offline {

// Document windows that show an offline copy the service version has just replaced.
class CloudReloads {
 public:
  virtual ~CloudReloads() = default;
  // Any thread; posts the reload to the UI thread.
  virtual void reload_cloud_version(const std::string& file_id) = 0;
};

inline constexpr char kCacheUnreadable[] = "cache unreadable";

// The opened bytes of the cache file of `id`: "bad id", the read's text or "cache unreadable".
util::Result<util::Bytes> open_cache_file(Offline& offline, std::string_view id);

// Sends the offline copy of `id` back to the service: its cache file, opened with the key.
WriteBackOutcome write_back_cloud_copy(Offline& offline, const std::string& origin,
                                       const std::string& cookie, std::string_view id,
                                       std::string_view base_version, bool force,
                                       const TransferLimits& limits = {});

// The service's version of `id` when it holds exactly the bytes of the offline copy (the copy
// was sent, and its run ended before the queue was saved); none when it differs or either
// cannot be read.
std::optional<std::string> service_holds_copy(Offline& offline, const std::string& origin,
                                              const std::string& cookie, std::string_view id,
                                              const TransferLimits& limits = {});

// Replaces the offline copy of `id` with the service's version: sealed into its cache file, its
// uploads dropped, the windows that show it reloaded.
util::Status fetch_cloud_copy(Offline& offline, CloudReloads& reloads, const std::string& origin,
                              const std::string& cookie, std::string_view id,
                              const TransferLimits& limits = {});

}  // namespace qm::offline
