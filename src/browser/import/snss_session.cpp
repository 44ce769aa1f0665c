/*
 * Replays the commands of a session file into three collections, for navigations, selections and
 * closed tabs, and works out the open tabs' URLs only after the last command. A later command for
 * the same tab and index replaces the earlier one.
 */
#include "browser/import/snss_session.h"

#include <cstring>
#include <set>

#include "browser/import/import_common.h"

namespace qm::browser {

namespace {

constexpr std::uint8_t kNavigation = 6;
constexpr std::uint8_t kSelected = 7;
constexpr std::uint8_t kClosed = 16;

// Little-endian, built unsigned so that the top byte can be shifted without signed overflow; the
// caller checks the range.
std::int32_t i32_at(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return static_cast<std::int32_t>(v);
}

std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

}  // namespace

std::optional<std::string> snss_tab_urls(std::int32_t tab, const SnssNavigations& navigations,
                                         const SnssSelection& selection) {
  if (navigations.empty()) return std::nullopt;
  if (auto sel = selection.find(tab); sel != selection.end()) {
    if (auto nav = navigations.find(sel->second); nav != navigations.end()) return nav->second;
  }
  // The map is ordered by index, so its last entry is the highest.
  return navigations.rbegin()->second;
}

std::vector<std::string> read_snss_tabs(std::string_view bytes) {
  std::vector<std::string> tabs;
  if (bytes.size() < 8 || !bytes.starts_with("SNSS")) return tabs;
  std::map<std::int32_t, SnssNavigations> navigations;
  SnssSelection selection;
  std::set<std::int32_t> closed;
  std::size_t pos = 8;
  // pos never passes the end, so the subtraction cannot wrap.
  while (bytes.size() - pos >= 2) {
    const std::size_t size = u16_at(bytes, pos);
    // The size counts the id but not its own two bytes: 5 means an id and 4 payload bytes, with
    // the next command at pos + 7. A size of 0 would make the payload length below wrap.
    if (size == 0 || pos + 2 + size > bytes.size()) break;
    const std::uint8_t id = static_cast<std::uint8_t>(bytes[pos + 2]);
    const std::string_view payload = bytes.substr(pos + 3, size - 1);
    // 17 is the id plus 16 payload bytes: the tab at 4, the index at 8 and the URL's length at 12.
    if (id == kNavigation && size >= 17) {
      const std::int32_t n = i32_at(payload, 12);
      if (n >= 0 && 16 + static_cast<std::size_t>(n) <= payload.size()) {
        std::string_view url = payload.substr(16, static_cast<std::size_t>(n));
        if (is_utf8(url) && is_http_like(url))
          navigations[i32_at(payload, 4)][i32_at(payload, 8)] = std::string(url);
      }
    } else if (id == kSelected && size >= 9) {
      selection[i32_at(payload, 0)] = i32_at(payload, 4);
    } else if (id == kClosed && size >= 5) {
      closed.insert(i32_at(payload, 0));
    }
    pos += 2 + size;
  }
  for (const auto& [tab, navs] : navigations) {
    // Checked after all commands, so a closed tab stays out even if navigations for it follow.
    if (closed.contains(tab)) continue;
    if (tabs.size() >= kMaxImportEntries) break;
    if (auto url = snss_tab_urls(tab, navs, selection)) tabs.push_back(std::move(*url));
  }
  return tabs;
}

}  // namespace qm::browser
