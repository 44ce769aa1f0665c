#pragma once

#include <functional>
#include <string>

#include "browser/state/browser_ui.h"
#include "docs/api/doc_open_watcher.h"

namespace qm::browser {

// Closes the tabs office files came from once the documents show them. UI thread.
class DocSourceTabs final : public docs::DocOpenWatcher {
 public:
  explicit DocSourceTabs(std::function<BrowserUi&()> ui) : ui_(std::move(ui)) {}
  void local_file_settled_main(const std::string& path, bool shown) override;

 private:
  std::function<BrowserUi&()> ui_;
};

}  // namespace qm::browser
