#pragma once

#include <cstddef>
#include <string>

#include "engine/pack/transfer_watch.h"
#include "util/http_client.h"
#include "util/result.h"

namespace qm::engine {

inline constexpr char kCancelled[] = "Download cancelled.";

// The body of one GET of a small file (the manifest, its signature), at most `limit` bytes;
// `too_long` is the failure text of a longer one.
util::Result<std::string> fetch_pack_bytes(util::HttpClient& client, const std::string& url,
                                           std::size_t limit, const char* too_long,
                                           TransferWatch& watch);

}  // namespace qm::engine
