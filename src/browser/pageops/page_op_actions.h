#pragma once

#include <functional>
#include <string>
#include <vector>

#include "browser/pageops/page_op_context.h"
#include "browser/state/browser_ui.h"
#include "core/app.h"
#include "util/url.h"

namespace qm::services {
class Notices;
}

namespace qm::browser {

// What the pages reach beyond the windows and tabs: the shields' list version (the chrome
// reads the same one), the question before another app's link goes out (the chrome's too) and
// the entry point an import's tabs open through.
class PageOpLinks {
 public:
  virtual ~PageOpLinks() = default;
  // Any thread.
  virtual std::string lists_version() = 0;
  // UI thread.
  virtual void ask_open_external(const util::Url& url) = 0;
  // UI thread.
  virtual void import_done_main(const std::vector<std::string>& urls) = 0;
};

// What the internal pages' operations do through the program: UI steps, tabs, dialogs, the
// website data stores, the system opener, the network and download retries (whose notices go to
// `notices`). `ui` answers the browser's windows and tabs.
class ProgramPageOpHost final : public PageOpHost {
 public:
  ProgramPageOpHost(core::App& app, services::Notices& notices, std::function<BrowserUi&()> ui,
                    PageOpLinks& links);
  util::Status post_ui(std::function<void()> step) override;
  void open_newtab_main(const std::string& window_label, const std::string& tab_label,
                        const std::string& url, bool new_tab) override;
  void ask_open_external(const util::Url& url) override;
  std::vector<std::string> choose_files(const platform::OpenFileRequest& request) override;
  void clear_website_data(const std::string& tab_label, bool is_private,
                          std::function<void()> done) override;
  NewtabBodies fetch_newtab() override;
  util::Result<std::string> fetch_source(const std::string& url) override;
  void set_default_browser() override;
  std::string lists_version() override;
  void import_done_main(const std::vector<std::string>& urls) override;
  void open_file(const std::string& path) override;
  void reveal_file(const std::string& path) override;
  bool start_download_retry(const std::string& id) override;

 private:
  core::App& app_;
  services::Notices& notices_;
  std::function<BrowserUi&()> ui_;
  PageOpLinks& links_;
  std::function<void(const std::string&, bool, std::function<void()>)> clear_;
};

}  // namespace qm::browser
