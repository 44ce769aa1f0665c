#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/pack/manifest.h"
#include "engine/pack/transfer_watch.h"
#include "util/http_client.h"
#include "util/result.h"

namespace qm::engine {

inline constexpr char kInterrupted[] =
    "The download was interrupted. It will resume where it stopped.";

// name + " failed its integrity check and was removed. Try again."
std::string integrity_message(const std::string& name);

// Brings one pack file into the staging folder, resuming a shorter one with a range request.
// `progress` gets the bytes of this file on disk, more than `every` apart.
util::Status download_pack_file(util::HttpClient& client, const std::string& url,
                                const std::filesystem::path& staging, const PackFile& file,
                                TransferWatch& watch, std::chrono::milliseconds every,
                                const std::function<void(std::uint64_t have)>& progress);

// Reads every file in 1 MiB blocks; a file of the wrong size or digest is deleted, a good one is
// flushed to the storage device.
util::Status verify_pack_files(const std::filesystem::path& staging,
                               const std::vector<PackFile>& files);

}  // namespace qm::engine
