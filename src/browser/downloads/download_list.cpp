/*
 * Edits and reads the shared downloads vector under its lock, so that tab downloads, retries and
 * the pages can work on the same records by id. State and progress changes stay in memory, while
 * removing and clearing also save.
 */
#include "browser/downloads/download_list.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "browser/model/browser.h"
#include "browser/storage/browser_files.h"
#include "browser/storage/record_json.h"
#include "util/json_text.h"

namespace qm::browser {

namespace {

// The pointer leads into the vector, so it is valid only while the caller holds the lock and
// leaves the list's size alone.
Download* find(std::vector<Download>& list, const std::string& id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Download& d) { return d.id == id; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

// Takes no lock itself: the caller keeps it until the new entry is inserted. With "1000" and
// "1001" taken and `now_ms` 1000, the answer is "1002".
std::string new_download_id(const std::vector<Download>& downloads, std::uint64_t now_ms) {
  for (std::uint64_t ms = now_ms;; ++ms) {
    std::string id = std::to_string(ms);
    if (std::none_of(downloads.begin(), downloads.end(),
                     [&](const Download& d) { return d.id == id; }))
      return id;
  }
}

bool set_download_state(Browser& b, const std::string& id, const std::string& state,
                        std::optional<std::uint64_t> bytes) {
  auto list = b.downloads.lock();
  Download* d = find(*list, id);
  if (!d) return false;
  d->state = state;
  if (bytes) d->bytes = *bytes;
  return true;
}

void update_download_progress(Browser& b, const std::string& id, std::uint64_t bytes,
                              std::optional<std::uint64_t> total) {
  auto list = b.downloads.lock();
  Download* d = find(*list, id);
  if (!d) return;
  d->state = "progress";
  d->bytes = bytes;
  // A report without a total keeps the stored one, but a total of 0 overwrites it.
  if (total) d->total = *total;
}

bool claim_download_retry(Browser& b, const std::string& id) {
  auto list = b.downloads.lock();
  Download* d = find(*list, id);
  if (!d || d->state != "failed" || d->url.size() < 4 || !d->url.starts_with("http")) return false;
  d->state = "progress";
  return true;
}

void remove_download(Browser& b, const std::string& id) {
  // The lock is a temporary that ends with this statement, so the save runs without it.
  std::erase_if(*b.downloads.lock(), [&](const Download& d) { return d.id == id; });
  save_downloads(b);
}

void clear_finished_downloads(Browser& b) {
  // "failed" entries go too, and can then no longer be retried.
  std::erase_if(*b.downloads.lock(), [](const Download& d) { return d.state != "progress"; });
  save_downloads(b);
}

void drop_private_downloads(Browser& b) {
  std::erase_if(*b.downloads.lock(), [](const Download& d) { return d.is_private; });
}

std::string downloads_list(Browser& b) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  {
    auto downloads = b.downloads.lock();
    for (const Download& d : *downloads) {
      list.push_back(download_json(d));
      if (!d.note.empty()) list.back()["note"] = d.note;
    }
  }
  return util::json_text(list);
}

}  // namespace qm::browser
