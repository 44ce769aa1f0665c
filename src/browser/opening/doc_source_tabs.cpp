/*
 * Passes a settled document open on to the links code, fetching the UI only when that happens.
 */
#include "browser/opening/doc_source_tabs.h"

#include "browser/navigation/open_links.h"
#include "browser/opening/ui_link_opener.h"

namespace qm::browser {

void DocSourceTabs::local_file_settled_main(const std::string& path, bool shown) {
  BrowserUi& ui = ui_();
  UiLinkOpener opener(ui);
  document_open_settled(ui.browser, opener, path, shown);
}

}  // namespace qm::browser
