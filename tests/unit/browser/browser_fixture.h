#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/model/browser.h"
#include "browser/model/browser_env.h"
#include "browser/model/lang_share.h"
#include "browser/record_env.h"
#include "platform/fake/fake_autostart.h"
#include "support/test_files.h"

namespace qm::browser::testing {

inline constexpr char kServiceOrigin[] = "https://svc.test";
inline constexpr std::uint64_t kNow = 1'700'000'000'000;

class RecordingLang final : public LangShare {
 public:
  void share_browser_lang(const std::string& code) override { shared.push_back(code); }
  std::vector<std::string> shared;
};

// What the hooks were asked to do, in order.
struct HookCalls {
  std::mutex mutex;
  std::vector<std::string> pushes;   // window labels
  std::vector<std::string> reloads;  // tab labels
  int session_saves = 0;
};

// A record's host that records what it was asked and hands out the key a test sets.
class RecordingHost final : public RecordHost {
 public:
  explicit RecordingHost(std::shared_ptr<HookCalls> calls) : calls_(std::move(calls)) {}
  void push_chrome_state(Browser&, const std::string& label) override {
    std::lock_guard lock(calls_->mutex);
    calls_->pushes.push_back(label);
  }
  void reload_tab(Browser&, const std::string& label) override {
    std::lock_guard lock(calls_->mutex);
    calls_->reloads.push_back(label);
  }
  void save_session(Browser&) override {
    std::lock_guard lock(calls_->mutex);
    ++calls_->session_saves;
  }
  std::optional<util::AesKey> offline_key() override { return key ? key() : std::nullopt; }

  // None gives no key.
  std::function<std::optional<util::AesKey>()> key;

 private:
  std::shared_ptr<HookCalls> calls_;
};

// A browser folder of its own, a fake start at login and a host that records.
class BrowserFixture {
 public:
  BrowserEnv env() {
    BrowserEnv e = record_env(host, dir.path() / "browser", kServiceOrigin);
    e.autostart = &autostart;
    e.lang = lang;
    e.now_ms = [] { return kNow; };
    return e;
  }

  std::filesystem::path file(const std::string& name) const {
    return dir.path() / "browser" / name;
  }
  void put(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(dir.path() / "browser");
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  std::string text(const std::string& name) const { return qm::testing::read_file(file(name)); }

  qm::testing::TempDir dir;
  platform::fake::FakeAutostart autostart;
  std::shared_ptr<RecordingLang> lang = std::make_shared<RecordingLang>();
  std::shared_ptr<HookCalls> calls = std::make_shared<HookCalls>();
  RecordingHost host{calls};
};

// A window with tabs on the given URLs, labelled as the browser labels them.
inline BrowserWindow window_with(std::uint32_t n, const std::vector<std::string>& urls) {
  BrowserWindow w;
  w.n = n;
  std::uint32_t tab = n;
  for (const std::string& url : urls) {
    Tab t;
    t.id = "btab-" + std::to_string(n) + "-" + std::to_string(++tab);
    t.url = url;
    w.tabs.push_back(t);
  }
  return w;
}

}  // namespace qm::browser::testing
