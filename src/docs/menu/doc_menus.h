#pragma once

#include <map>
#include <string>

#include "docs/recent/recent_documents.h"
#include "docs/state/docs_state.h"
#include "offline/api/offline_copies.h"
#include "platform/menu.h"
#include "platform/platform.h"
#include "platform/window.h"

namespace qm::docs {

// The menu bars of the document windows. Each window's label is kept in the documents' state so
// that later changes (the recent list, the prefer-tabs choice) reach its bar; windows gone are
// skipped.
class DocMenus {
 public:
  DocMenus(Docs& docs, platform::Platform& platform, RecentDocuments& recent,
           offline::OfflineCopies& copies)
      : docs_(docs), platform_(platform), recent_(recent), copies_(copies) {}

  // The bar for a new window, registered under its label. UI thread.
  platform::Menu menu_bar_for(const std::string& window_label);
  // Rebuilds the Open Recent of every registered bar whose items changed, on the UI thread;
  // returns at once. Any thread.
  void refresh_recent_menus();
  // Sets the check of every registered "Open Documents in Tabs" item. UI thread.
  void set_prefer_tabs_checks(bool on);

 private:
  platform::Menu current_bar();
  void rebuild_main();

  Docs& docs_;
  platform::Platform& platform_;
  RecentDocuments& recent_;
  offline::OfflineCopies& copies_;
  // The Open Recent items each window shows; UI thread only.
  std::map<std::string, platform::Menu> shown_;
};

}  // namespace qm::docs
