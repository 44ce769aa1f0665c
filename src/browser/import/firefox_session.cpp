#include "browser/import/firefox_session.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "browser/import/import_common.h"
#include "browser/import/lz4_block.h"

namespace qm::browser {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kMagic{"mozLz40\0", 8};

// The position of the current entry: index − 1 for a whole number above 0, else 0.
std::size_t entry_position(const Json& tab) {
  auto index = tab.find("index");
  if (index == tab.end()) return 0;
  if (index->is_number_unsigned() && index->get<std::uint64_t>() > 0)
    return static_cast<std::size_t>(index->get<std::uint64_t>() - 1);
  if (index->is_number_integer() && index->get<std::int64_t>() > 0)
    return static_cast<std::size_t>(index->get<std::int64_t>() - 1);
  return 0;
}

void append_tab(const Json& tab, std::vector<std::string>& tabs) {
  if (!tab.is_object()) return;
  auto entries = tab.find("entries");
  if (entries == tab.end() || !entries->is_array() || entries->empty()) return;
  const std::size_t at = entry_position(tab);
  const Json& entry = at < entries->size() ? (*entries)[at] : entries->back();
  if (!entry.is_object()) return;
  auto url = entry.find("url");
  if (url == entry.end() || !url->is_string()) return;
  const auto& text = url->get_ref<const std::string&>();
  if (is_http_like(text)) tabs.push_back(text);
}

}  // namespace

std::vector<std::string> read_firefox_session_tabs(std::string_view bytes) {
  std::vector<std::string> tabs;
  if (bytes.size() < 12 || bytes.substr(0, 8) != kMagic) return tabs;
  std::uint32_t size = 0;
  for (int i = 11; i >= 8; --i) size = (size << 8) | static_cast<std::uint8_t>(bytes[i]);
  if (size > kMaxFirefoxSessionSize) return tabs;
  auto text = lz4_block_decode(bytes.substr(12), size);
  if (!text) return tabs;
  const Json doc = Json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return tabs;
  auto windows = doc.find("windows");
  if (windows == doc.end() || !windows->is_array()) return tabs;
  for (const Json& window : *windows) {
    if (!window.is_object()) continue;
    auto list = window.find("tabs");
    if (list == window.end() || !list->is_array()) continue;
    for (const Json& tab : *list) append_tab(tab, tabs);
  }
  return tabs;
}

}  // namespace qm::browser
