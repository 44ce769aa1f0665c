/*
 * Turns the visit list into sealed bytes (visits_text, then seal) and back (open_sealed, then
 * read_visits), with none from the first step that fails.
 */
#include "browser/storage/history_file.h"

#include <mutex>

#include "browser/model/browser.h"
#include "browser/storage/browser_files.h"
#include "browser/storage/record_json.h"
#include "services/sealed/sealed_file.h"

namespace qm::browser {

std::optional<util::Bytes> seal_visits(const util::AesKey& key, const std::vector<Visit>& visits) {
  return services::seal(key, util::as_bytes(visits_text(visits)));
}

void save_history(Browser& b) {
  // A save before the load would replace the stored visits with only those recorded since the
  // start.
  if (!b.history_loaded) return;
  const auto key = b.env.host.offline_key();
  if (!key) return;
  // Taken before the history lock and held through the write, so saves reach the disk in the order
  // in which they read the list.
  std::lock_guard write(b.file_locks.history);
  // The history lock lasts for this statement only; sealing and writing run without it.
  std::string text = visits_text(*b.history.lock());
  const auto sealed = services::seal(*key, util::as_bytes(text));
  if (!sealed) return;
  write_state_file(b.env.dir, kHistoryFile,
                   std::string_view(reinterpret_cast<const char*>(sealed->data()), sealed->size()));
}

std::optional<std::vector<Visit>> read_history_file(const std::filesystem::path& dir,
                                                    const util::AesKey& key,
                                                    const FileReader& read_file) {
  const auto bytes = read_file(dir / kHistoryFile);
  if (!bytes) return std::nullopt;
  const auto plain = services::open_sealed(key, util::as_bytes(*bytes));
  if (!plain) return std::nullopt;
  return read_visits(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
}

}  // namespace qm::browser
