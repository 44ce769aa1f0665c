#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser/state/browser_ui.h"
#include "browser/tabs/tab_shields.h"
#include "platform/event_loop.h"
#include "platform/platform.h"
#include "shields/content_blocking/compiled_rules.h"
#include "shields/shields_runtime.h"

namespace qm::app {

// The program's shields: the runtime, its rules compiled for the tab views (kept under the
// browser folder), and the tabs' side. Made in main before the browser, which it outlives.
class ProgramShields {
 public:
  ProgramShields(platform::Platform& platform, shields::ShieldsSettings settings,
                 std::filesystem::path filter_folder, std::string program_version);
  ~ProgramShields();
  ProgramShields(const ProgramShields&) = delete;
  ProgramShields& operator=(const ProgramShields&) = delete;

  shields::ShieldsRuntime& runtime() { return runtime_; }
  std::shared_ptr<browser::TabShields> tabs() { return tabs_; }
  // The lists the tabs take now.
  const shields::CompiledRules& compiled() const { return compiled_; }

  // Watches for new content rules (once a second, UI thread) and hands their compiled lists to
  // the browser's tabs; `ui` is asked for them only once rules exist, after the first window.
  void watch(std::function<browser::BrowserUi&()> ui);

 private:
  void check();

  platform::Platform& platform_;
  std::function<browser::BrowserUi&()> ui_;
  shields::ShieldsRuntime runtime_;
  std::filesystem::path filter_folder_;
  std::string program_version_;
  std::optional<shields::ContentFilterCache> cache_;
  shields::CompiledRules compiled_;
  std::shared_ptr<browser::TabShields> tabs_;
  std::uint64_t seen_ = 0;      // generation of the rules last taken
  std::uint64_t prepares_ = 0;  // so that only the newest prepare lands
  platform::TimerId timer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qm::app
