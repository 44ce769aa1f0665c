#pragma once

// The browser, built from what the program hands it, in the order its parts stand on each
// other. What the rest of the program reaches of it are the faces below.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "browser/api/browser_hand_over.h"
#include "browser/api/browser_runtime.h"
#include "browser/api/browser_shell_actions.h"
#include "browser/api/browser_shell_service.h"
#include "browser/commands/browser_command_bodies.h"
#include "browser/commands/chrome_ops.h"
#include "browser/commands/entry_points.h"
#include "browser/commands/ui_chrome_host.h"
#include "browser/desktop_browser_runtime.h"
#include "browser/import/import_sources.h"
#include "browser/lang/lang_sync.h"
#include "browser/menu/browser_menu.h"
#include "browser/menu/menu_shell_service.h"
#include "browser/omnibox/suggester.h"
#include "browser/opening/doc_source_tabs.h"
#include "browser/opening/tab_event_wiring.h"
#include "browser/pageops/browser_page_ops.h"
#include "browser/program_hooks.h"
#include "browser/program_outside.h"
#include "browser/state/browser_state.h"
#include "browser/tabs/tab_shields.h"
#include "core/app.h"
#include "docs/api/docs_runtime.h"
#include "offline/api/offline_runtime.h"
#include "platform/window.h"
#include "shields/api/content_filters.h"
#include "shields/api/shields_service.h"

namespace qm::services {
class Notices;
}

namespace qm::browser {

// What the browser is built from; each outlives it.
struct BrowserProgramParts {
  core::App& app;
  services::Notices& notices;
  offline::OfflineRuntime& offline;  // the session gate
  shields::ShieldsService& shields;
  shields::ContentFilters& content_filters;
  docs::DocsRuntime& docs;
  BrowserShellActions& shell;
  std::filesystem::path dir;  // the browser folder
};

class BrowserProgram {
 public:
  explicit BrowserProgram(BrowserProgramParts parts);
  ~BrowserProgram();
  BrowserProgram(const BrowserProgram&) = delete;
  BrowserProgram& operator=(const BrowserProgram&) = delete;

  // The bodies of the browser's command rows (`browser::command_rows`).
  BrowserCommands& commands() { return commands_; }
  // Start-up, launch links and the session gate.
  BrowserRuntime& runtime() { return runtime_; }
  // The shell's menus and window list.
  BrowserShellService& shell_service() { return shell_service_; }
  // The main window's page opening the browser.
  BrowserHandOver& hand_over() { return entry_; }
  // Every window event; the browser acts on its own windows. UI thread.
  void on_window_event(const std::string& label, platform::WindowEvent& event);
  // Ends the language sync's threads before the windows and the record are torn down, and
  // removes the copies of other browsers' databases an import still holds.
  void stop();

  BrowserUi& ui() { return runtime_.ui(); }

 private:
  BrowserEnv record_env_for(const std::filesystem::path& dir);

  core::App& app_;
  offline::OfflineRuntime& offline_;
  shields::ShieldsService& shields_;
  BrowserShellActions& shell_;
  docs::DocsRuntime& docs_;
  // The language sync reads the settings of the record made just below.
  std::shared_ptr<LangSync> lang_;
  ProgramRecordHost record_host_;
  BrowserStateHolder state_;
  std::shared_ptr<TabShields> tab_shields_;
  // The tab handlers reach the windows and tabs, which the runtime makes on first use.
  TabEventWiring tab_events_;
  RecordMenuBars menu_bars_;
  // Holds the runtime made just below; none of its calls comes before the first window.
  ProgramOutside outside_;
  DesktopBrowserRuntime runtime_;
  UiChromeHost chrome_host_;
  // Suggestions read the history, the bookmarks and the shields' table of well-known sites.
  RecordSuggester suggester_;
  ChromeOps chrome_ops_;
  BrowserEntryPoints entry_;
  SystemImportTools import_tools_;
  ProgramPageLinks page_links_;
  ProgramPageOpHost page_host_;
  BrowserPageOps page_ops_;
  BrowserCommandBodies commands_;
  BrowserMenuCommands menu_;
  MenuShellService shell_service_;
  ProgramSelftestLinks selftest_links_;
  DocSourceTabs doc_source_tabs_;
};

}  // namespace qm::browser
