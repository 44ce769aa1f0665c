#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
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

// A browser folder of its own, a fake start at login and hooks that record.
class BrowserFixture {
 public:
  BrowserEnv env() {
    BrowserEnv e = record_env(dir.path() / "browser", kServiceOrigin);
    e.autostart = &autostart;
    e.lang = lang;
    e.now_ms = [] { return kNow; };
    e.hooks.push_chrome_state = [calls = calls](Browser&, const std::string& label) {
      std::lock_guard lock(calls->mutex);
      calls->pushes.push_back(label);
    };
    e.hooks.reload_tab = [calls = calls](Browser&, const std::string& label) {
      std::lock_guard lock(calls->mutex);
      calls->reloads.push_back(label);
    };
    e.hooks.save_session = [calls = calls](Browser&) {
      std::lock_guard lock(calls->mutex);
      ++calls->session_saves;
    };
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
