#pragma once

#include <string>

#include "core/commands/invocation.h"
#include "docs/state/docs_state.h"

namespace qm::docs {

// What the tab bar's commands ask for. UI thread.
class TabBarActions {
 public:
  virtual ~TabBarActions() = default;
  virtual void activate_doc_tab(const std::string& tab_window, const std::string& label) = 0;
  // Asks before closing a document with changes, as its window's close button would.
  virtual void request_close(const std::string& label) = 0;
  // A new document of the focused one's kind, later on the UI thread.
  virtual void new_same_main() = 0;
};

// The tab bar's four commands. Each answers "forbidden" to any caller but a tab bar view
// ("doctabbar-" n) on the app's page, and acts on its own window ("doctabs-" n) only.
class TabCommands {
 public:
  TabCommands(Docs& docs, TabBarActions& actions) : docs_(docs), actions_(actions) {}
  core::Answer tabs_state(const core::Caller& caller);
  core::Answer tabs_activate(const core::Caller& caller, const std::string& id);
  core::Answer tabs_close(const core::Caller& caller, const std::string& id);
  core::Answer tabs_new(const core::Caller& caller);

 private:
  Docs& docs_;
  TabBarActions& actions_;
};

}  // namespace qm::docs
