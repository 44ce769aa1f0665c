#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "browser/api/browser_runtime.h"
#include "browser/api/browser_shell_actions.h"
#include "browser/commands/entry_points.h"
#include "browser/pageops/page_op_actions.h"
#include "browser/state/browser_outside.h"
#include "core/app.h"
#include "docs/api/docs_runtime.h"
#include "offline/api/offline_runtime.h"
#include "shields/api/shields_service.h"

namespace qm::browser {

// What the browser reaches outside it, made of the faces the program hands it: the session
// gate's openers, the shell's sign-in route and bridge, other apps' links (asked about first), the
// default browser, the documents' openers, the shields' lists and the service (the session cookie
// and site reports).
class ProgramOutside final : public BrowserOutside {
 public:
  ProgramOutside(core::App& app, offline::OfflineRuntime& gate, BrowserRuntime& runtime,
                 docs::DocsRuntime& docs, BrowserShellActions& shell,
                 shields::ShieldsService& shields)
      : app_(app), gate_(gate), runtime_(runtime), docs_(docs), shell_(shell), shields_(shields) {}

  void open_browser_window_gated(const std::optional<std::string>& url, bool is_private) override;
  void show_browser_gated() override;
  void open_signin() override { shell_.open_signin(); }
  void request_open_url(const std::string& url) override;
  void open_local_file_gated(const std::filesystem::path& path) override;
  void open_file_from_browser(const std::filesystem::path& path) override;
  void ask_open_external(const util::Url& url) override;
  void open_in_default_browser(const std::string& url) override;
  std::vector<std::string> chrome_init_scripts(const std::string& view_label) override {
    return shell_.chrome_init_scripts(view_label);
  }
  std::string lists_version() override;
  std::optional<std::string> session_cookie_header() override;
  void share_session_cookie(const std::string& tab_label) override {
    gate_.share_session_cookie(tab_label);
  }
  void send_site_report(const std::string& body, const std::optional<std::string>& cookie) override;

 private:
  core::App& app_;
  offline::OfflineRuntime& gate_;
  BrowserRuntime& runtime_;
  docs::DocsRuntime& docs_;
  BrowserShellActions& shell_;
  shields::ShieldsService& shields_;
};

// What the internal pages reach beyond the windows and tabs, answered as the chrome answers:
// the same lists version and question, and the entry point for an import's tabs.
class ProgramPageLinks final : public PageOpLinks {
 public:
  ProgramPageLinks(BrowserOutside& outside, BrowserEntryPoints& entry)
      : outside_(outside), entry_(entry) {}
  std::string lists_version() override { return outside_.lists_version(); }
  void ask_open_external(const util::Url& url) override { outside_.ask_open_external(url); }
  void import_done_main(const std::vector<std::string>& urls) override {
    entry_.import_done_main(urls);
  }

 private:
  BrowserOutside& outside_;
  BrowserEntryPoints& entry_;
};

}  // namespace qm::browser
