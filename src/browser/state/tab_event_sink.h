#pragma once

#include <optional>
#include <string>

#include "platform/web_view.h"

namespace qm::browser {

// What a tab web view's events go to, named by the tab (navigation, new windows, page loads,
// downloads and permission requests). `TabEventWiring` is the one in the program. UI thread.
class TabEventSink {
 public:
  virtual ~TabEventSink() = default;
  virtual platform::NavigationDecision navigation(const std::string& tab,
                                                  const platform::NavigationRequest& request) = 0;
  virtual std::optional<platform::NewWindowTarget> new_window(
      const std::string& tab, const platform::NewWindowRequest& request) = 0;
  // The top document's response; once allowed, the tab sets the page scripts of its site and load.
  virtual platform::NavigationDecision main_frame_response(const std::string& tab,
                                                           const std::string& url) = 0;
  virtual void load_started(const std::string& tab, const std::string& url) = 0;
  // The top document's main resource was redirected.
  virtual void load_redirected(const std::string& tab, const std::string& url) = 0;
  virtual void load_finished(const std::string& tab, const std::string& url) = 0;
  virtual void load_failed(const std::string& tab, const std::string& url) = 0;
  // The destination path, or none to cancel the download.
  virtual std::optional<std::string> download_started(const std::string& tab,
                                                      const platform::DownloadStart& start) = 0;
  virtual void download_progress(const std::string& tab,
                                 const platform::DownloadProgress& progress) = 0;
  virtual void download_done(const std::string& tab, const platform::DownloadDone& done) = 0;
  virtual platform::PermissionAnswer permission(const std::string& tab,
                                                platform::PermissionKind kind,
                                                const std::string& page_url) = 0;
};

// Tabs whose events nobody takes, answered as the engine answers a view without handlers:
// every navigation goes ahead, no new window opens, no download starts, permissions are asked.
class NoTabEvents : public TabEventSink {
 public:
  platform::NavigationDecision navigation(const std::string&,
                                          const platform::NavigationRequest&) override {
    return platform::NavigationDecision::allow;
  }
  std::optional<platform::NewWindowTarget> new_window(const std::string&,
                                                      const platform::NewWindowRequest&) override {
    return std::nullopt;
  }
  platform::NavigationDecision main_frame_response(const std::string&,
                                                   const std::string&) override {
    return platform::NavigationDecision::allow;
  }
  void load_started(const std::string&, const std::string&) override {}
  void load_redirected(const std::string&, const std::string&) override {}
  void load_finished(const std::string&, const std::string&) override {}
  void load_failed(const std::string&, const std::string&) override {}
  std::optional<std::string> download_started(const std::string&,
                                              const platform::DownloadStart&) override {
    return std::nullopt;
  }
  void download_progress(const std::string&, const platform::DownloadProgress&) override {}
  void download_done(const std::string&, const platform::DownloadDone&) override {}
  platform::PermissionAnswer permission(const std::string&, platform::PermissionKind,
                                        const std::string&) override {
    return platform::PermissionAnswer::ask;
  }
};

}  // namespace qm::browser
