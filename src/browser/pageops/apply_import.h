#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/import/import_tools.h"

namespace qm::browser {

struct Browser;

// What an import brought, as the settings page shows it.
struct ImportSummary {
  std::string source;  // the source's display name
  std::size_t bookmarks = 0;
  std::size_t history = 0;  // every imported entry, the skipped ones too
  std::size_t tabs = 0;
  std::optional<std::string> note;

  friend bool operator==(const ImportSummary&, const ImportSummary&) = default;
};

inline constexpr std::size_t kMaxHistoryEntries = 20'000;

// "Chrome", "Edge", "Brave", "Firefox", "Safari"; "HTML file" for any other id.
std::string import_source_name(const std::string& source);

// Merges an import into the record. The bookmarks go into a new folder "Imported from " + the
// display name at the end of the root "other" (recreated as "Other Bookmarks" at the end of the
// roots when it is missing), their folder paths made into folders inside it; "bookmarks.json"
// is written when there was any. Imported visits whose URL the history does not hold yet join
// it (at least one visit each), the list sorted by last visit, stably, and cut to the newest
// kMaxHistoryEntries; existing entries never change. With `open_tabs` and any tab,
// `open_imported_tabs` gets the URLs. Then every chrome gets its state. Takes the bookmarks lock
// and then the history lock, never both; call it off the UI thread.
ImportSummary apply_import(
    Browser& browser, ImportResult result, bool open_tabs,
    const std::function<void(std::vector<std::string> urls)>& open_imported_tabs);

// {"source", "bookmarks", "history", "tabs", "note"}, the note null when there is none.
std::string import_summary_json(const ImportSummary& summary);

}  // namespace qm::browser
