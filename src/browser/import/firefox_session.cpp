#include "browser/import/firefox_session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "browser/import/import_common.h"
#include "browser/import/import_json.h"
#include "browser/import/lz4_block.h"

namespace qm::browser {

namespace {

constexpr std::string_view kMagic{"mozLz40\0", 8};

// Where a frame is: the document, "windows", a window, its "tabs", a tab, its "entries", an
// entry, or anything not read.
enum class At { top, windows, window, tabs, tab, entries, entry, skip };
// list: the array a level holds ("windows", "tabs", "entries"), or an entry's "url".
enum class Field { none, list, index };
struct Frame {
  At at;
  Field field = Field::none;
  std::vector<std::string> urls;                    // windows, window, tabs
  std::vector<std::optional<std::string>> entries;  // tab, entries: http URLs or none
  bool has_entries = false;                         // tab: "entries" is an array
  std::uint64_t position = 0;                       // tab
  std::optional<std::string> url;                   // entry
};

// The tabs of "windows" read while the file is parsed; nothing else of it is kept. A later
// copy of a key replaces an earlier one, as in a parsed document.
class SessionJson final : public FramedJsonReader<Frame> {
 public:
  std::vector<std::string> tabs;  // those of the last "windows" array

 private:
  void key_in(Frame& f, std::string& name) override {
    f.field = Field::none;
    if ((f.at == At::top && name == "windows") || (f.at == At::window && name == "tabs") ||
        (f.at == At::tab && name == "entries") || (f.at == At::entry && name == "url"))
      f.field = Field::list;
    if (f.at == At::tab && name == "index") f.field = Field::index;
  }

  void value_in(Frame& f, const JsonScalar& value) override {
    if (f.at == At::tab && f.field == Field::index) {
      // The 1-based position of the current entry; anything else means the first.
      f.position = 0;
      if (value.kind == JsonScalar::Kind::unsigned_integer && value.unsigned_integer > 0)
        f.position = value.unsigned_integer - 1;
      if (value.kind == JsonScalar::Kind::integer && value.integer > 0)
        f.position = static_cast<std::uint64_t>(value.integer) - 1;
    } else if (f.at == At::entry && f.field == Field::list) {
      f.url.reset();
      if (value.kind == JsonScalar::Kind::string && is_http_like(*value.text))
        f.url = std::move(*value.text);
    } else if (f.at == At::entries) {
      f.entries.push_back(std::nullopt);  // an entry that is no object
    } else {
      replaced(f);
    }
    f.field = Field::none;
  }

  Frame enter(Frame* parent, bool object) override {
    if (!parent) return {object ? At::top : At::skip};
    Frame& f = *parent;
    At at = At::skip;
    if (f.field == Field::list && !object) {
      if (f.at == At::top) at = At::windows;
      if (f.at == At::window) at = At::tabs;
      if (f.at == At::tab) at = At::entries;
    }
    if (object && f.at == At::windows) at = At::window;
    if (object && f.at == At::tabs) at = At::tab;
    if (object && f.at == At::entries) at = At::entry;
    if (at == At::skip) {
      if (f.at == At::entries) f.entries.push_back(std::nullopt);
      replaced(f);
    }
    return {at};
  }

  void leave(Frame done, Frame& f) override {
    switch (done.at) {
      case At::windows:
        tabs = std::move(done.urls);
        break;
      case At::window:
        f.urls.insert(f.urls.end(), done.urls.begin(), done.urls.end());
        if (f.urls.size() > kMaxImportEntries) f.urls.resize(kMaxImportEntries);
        break;
      case At::tabs:
        f.urls = std::move(done.urls);
        break;
      case At::tab:
        if (auto url = current_url(done); url && f.urls.size() < kMaxImportEntries)
          f.urls.push_back(std::move(*url));
        break;
      case At::entries:
        f.entries = std::move(done.entries);
        f.has_entries = true;
        break;
      case At::entry:
        f.entries.push_back(std::move(done.url));
        break;
      case At::top:
      case At::skip:
        break;
    }
    f.field = Field::none;
  }

  // The field got a value of a kind that is not read: it counts as missing.
  void replaced(Frame& f) {
    if (f.at == At::tab && f.field == Field::index) f.position = 0;
    if (f.field != Field::list) return;
    if (f.at == At::top) tabs.clear();
    if (f.at == At::window) f.urls.clear();
    if (f.at == At::tab) {
      f.entries.clear();
      f.has_entries = false;
    }
    if (f.at == At::entry) f.url.reset();
  }

  // The entry at the position, else the last one; none when there are no entries or that one
  // is no object with an http(s) "url".
  static std::optional<std::string> current_url(Frame& tab) {
    if (!tab.has_entries || tab.entries.empty()) return std::nullopt;
    auto& entry =
        tab.position < tab.entries.size() ? tab.entries[tab.position] : tab.entries.back();
    return std::move(entry);
  }
};

}  // namespace

std::vector<std::string> read_firefox_session_tabs(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 8) != kMagic) return {};
  std::uint32_t size = 0;
  for (int i = 11; i >= 8; --i) size = (size << 8) | static_cast<std::uint8_t>(bytes[i]);
  if (size > kMaxFirefoxSessionSize) return {};
  auto text = lz4_block_decode(bytes.substr(12), size);
  if (!text) return {};
  SessionJson json;
  if (!parse_import_json(*text, json)) return {};
  return std::move(json.tabs);
}

}  // namespace qm::browser
