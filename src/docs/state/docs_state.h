#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "docs/state/docs_lock.h"
#include "docs/state/open_doc.h"

namespace qm::docs {

inline constexpr char kDocPrefix[] = "doc-";
inline constexpr char kDocTabsPrefix[] = "doctabs-";
inline constexpr char kDocTabBarPrefix[] = "doctabbar-";

// The documents' state for the life of the program. Each member that is not a counter or a flag
// has its own lock, held for one short step; two of them never nest.
struct Docs {
  DocsGuarded<std::vector<std::filesystem::path>> recent;  // newest first, at most 12
  DocsGuarded<std::optional<std::string>> last_focused;
  DocsGuarded<std::map<std::string, OpenDoc>> open_docs;  // by "doc-" label
  DocsGuarded<std::map<std::string, TabWindow>> tab_windows;
  // The labels of the windows whose menu bar carries an "Open Recent" submenu and an "Open
  // Documents in Tabs" item: later changes reach them there (windows gone are skipped).
  DocsGuarded<std::vector<std::string>> recent_menus;
  DocsGuarded<std::vector<std::string>> tabs_menu_items;
  // "doc-" and "doctabs-" labels share this one sequence.
  std::atomic<std::uint32_t> next_window{0};
  std::atomic<std::uint32_t> next_req{0};
  std::atomic<bool> quitting{false};
  std::atomic<bool> prefer_tabs{false};

  // "doc-" + the next number.
  std::string next_doc_label();
  std::string next_tabs_label();

  // Copies taken under the open_docs lock.
  std::vector<std::string> linked_doc_labels();
  std::vector<std::string> waiting_doc_labels();
  std::vector<std::pair<std::string, bool>> doc_copy_flags();
  // The label of an open local document with this path.
  std::optional<std::string> label_for_path(const std::filesystem::path& path);
  // The label of an open document with the same source.
  std::optional<std::string> label_for_source(const DocSource& source);
  std::size_t count_new_documents();
  // Open documents whose page holds a save the service has not taken.
  std::size_t count_waiting_saves();
};

// Removes every occurrence of `label`, keeping the order of the rest.
void remove_label(std::vector<std::string>& labels, const std::string& label);

}  // namespace qm::docs
