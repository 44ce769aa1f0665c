#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "offline/api/offline_copies.h"
#include "platform/menu.h"

namespace qm::docs {

inline constexpr char kMenuPrefix[] = "doc:";
inline constexpr char kPreferTabsItem[] = "doc:prefer_tabs";
inline constexpr char kOpenRecentMenu[] = "doc:open_recent";
inline constexpr std::size_t kRecentMenuCopies = 8;

// The document menu bar: File, Edit, View, Window, Help, with `open_recent` as the items of
// "Open Recent". Every item with keys fires once per press.
platform::Menu doc_menu_bar(bool prefer_tabs, platform::Menu open_recent);

// The items of "Open Recent": the offline copies with the greatest file ids (at most 8, greatest
// first, from a list in file-id order) and a separator, then the recent files by their place in
// the list, a separator and "Clear Menu"; without recent files, a disabled "No Recent Documents".
platform::Menu open_recent_items(const std::vector<std::filesystem::path>& recent,
                                 const std::vector<offline::CloudCopy>& copies);

// "<file> — <folder>", or the file alone when its folder has no name.
std::string recent_item_text(const std::filesystem::path& path);

}  // namespace qm::docs
