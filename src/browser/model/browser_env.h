#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/model/bookmark.h"
#include "browser/model/lang_share.h"
#include "util/clock.h"
#include "util/crypto.h"
#include "util/read_file.h"
#include "util/url.h"

namespace qm::platform {
class Autostart;
}

namespace qm::browser {

struct Browser;

// What the record asks of the program around it: its windows' chrome, its tabs, the session
// file and the offline key. `BrowserProgram` is the one in the program; each is called without
// any browser lock held.
class RecordHost {
 public:
  virtual ~RecordHost() = default;
  // Shows the window's state snapshot in its chrome and marks the session for saving.
  virtual void push_chrome_state(Browser& browser, const std::string& window_label) = 0;
  virtual void reload_tab(Browser& browser, const std::string& tab_label) = 0;
  // Writes "session.json"; called by the persistence thread.
  virtual void save_session(Browser& browser) = 0;
  // The offline key once it exists; never blocks.
  virtual std::optional<util::AesKey> offline_key() = 0;
};

// A record that no window shows: nothing is pushed, reloaded or saved, and no key exists.
class NoRecordHost final : public RecordHost {
 public:
  void push_chrome_state(Browser&, const std::string&) override {}
  void reload_tab(Browser&, const std::string&) override {}
  void save_session(Browser&) override {}
  std::optional<util::AesKey> offline_key() override { return std::nullopt; }
};

// Everything the browser's records need from outside them, handed in by whoever builds them.
struct BrowserEnv {
  RecordHost& host;
  std::filesystem::path dir;   // the browser folder (`browser_dir`)
  std::string service_origin;  // the links of the default bookmark tree
  platform::Autostart* autostart = nullptr;
  std::shared_ptr<LangShare> lang = std::make_shared<NoLangShare>();
  // A search that carried a typed file path or link text; such visits are not loaded. The omnibox
  // knows the search engines, so whoever builds the record hands its test in.
  std::function<bool(const std::string& url)> is_local_input_search;
  // An internal page's address: a saved session keeps it like a web address.
  std::function<bool(const util::Url& url)> is_internal_page;
  // The bookmarks of a browser folder that has none yet.
  std::vector<Bookmark> default_bookmarks;
  std::function<std::uint64_t()> now_ms = &util::now_ms;
  std::function<util::Result<std::string>(const std::filesystem::path&)> read_file =
      &util::read_file;
};

}  // namespace qm::browser
