#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/model/visit.h"
#include "util/crypto.h"
#include "util/result.h"

namespace qm::browser {

struct Browser;

// Writes "history.bin": the compact JSON of the visit list, serialised under the history lock,
// sealed with the offline key and written with util::atomic_write, under the file's write lock.
// Writes nothing without the key, and nothing before the stored history was read with a key
// (Browser::history_loaded). Failures are ignored; the next save writes again.
void save_history(Browser& browser);

// The sealed file's bytes for `visits`; none when sealing fails.
std::optional<util::Bytes> seal_visits(const util::AesKey& key, const std::vector<Visit>& visits);

// The visits of "history.bin" in `dir`; none when the file cannot be read, does not open with
// the key, or is not a list of visits.
using FileReader = std::function<util::Result<std::string>(const std::filesystem::path&)>;
std::optional<std::vector<Visit>> read_history_file(const std::filesystem::path& dir,
                                                    const util::AesKey& key,
                                                    const FileReader& read_file);

}  // namespace qm::browser
