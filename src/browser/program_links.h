#pragma once

#include "browser/api/browser_shell_actions.h"
#include "browser/commands/browser_links.h"
#include "browser/commands/entry_points.h"
#include "browser/desktop_browser_runtime.h"
#include "browser/pageops/page_op_actions.h"
#include "core/app.h"
#include "docs/api/docs_runtime.h"
#include "offline/api/offline_runtime.h"

namespace qm::browser {

// What the browser's commands reach outside its windows, in the program: the session gate's
// openers, other apps' links (asked about first), local files, the default browser, the
// documents' openers and the service (the session cookie and site reports). Suggestions and
// permission answers are the tab wiring's and are set beside it.
BrowserLinks program_links(core::App& app, offline::OfflineRuntime& gate,
                           DesktopBrowserRuntime& runtime, docs::DocsRuntime& docs,
                           BrowserShellActions& shell);

// What the internal pages reach beyond the windows and tabs, answered as the chrome answers:
// the same lists version and question, and the entry point for an import's tabs.
class ProgramPageLinks final : public PageOpLinks {
 public:
  ProgramPageLinks(const BrowserLinks& links, BrowserEntryPoints& entry)
      : links_(links), entry_(entry) {}
  std::string lists_version() override { return links_.lists_version(); }
  void ask_open_external(const util::Url& url) override { links_.ask_open_external(url); }
  void import_done_main(const std::vector<std::string>& urls) override {
    entry_.import_done_main(urls);
  }

 private:
  const BrowserLinks& links_;
  BrowserEntryPoints& entry_;
};

}  // namespace qm::browser
