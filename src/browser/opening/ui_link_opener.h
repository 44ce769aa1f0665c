#pragma once

#include <optional>
#include <string>
#include <vector>

#include "browser/navigation/open_links.h"
#include "browser/state/browser_ui.h"

namespace qm::browser {

// The links code's acts on the real windows and tabs: every opener of URLs and local files from
// outside a tab (launch links, the chrome, the self-test, a tab's file link) goes through it.
// UI thread.
class UiLinkOpener final : public LinkOpener {
 public:
  explicit UiLinkOpener(BrowserUi& ui) : ui_(ui) {}

  std::optional<std::string> create_tab(const std::string& window, const std::string& url,
                                        bool activate) override;
  void focus_window(const std::string& window) override;
  void open_browser_window_gated(bool is_private, const std::optional<std::string>& url) override;
  std::optional<std::string> create_browser_window(const std::string& url) override;
  void close_tab(const std::string& tab) override;
  void navigate_tab(const std::string& tab, const std::string& url) override;
  void push_chrome_state(const std::string& window) override;
  void open_local_file_gated(const std::vector<std::string>& paths) override;
  void open_url_in_browser_gated(const std::string& url) override;
  void open_local_file_in_browser_gated(const std::string& path) override;

 private:
  BrowserUi& ui_;
};

}  // namespace qm::browser
