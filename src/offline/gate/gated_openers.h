#pragma once

#include <optional>
#include <string>
#include <vector>

#include "offline/api/offline_runtime.h"
#include "offline/gate/session_gate.h"

namespace qm::offline {

// The six openers behind the session gate, each handing its arguments to the browser's or the
// documents' UI half with the verdict; a half that is not handed in yet drops the call. UI thread.
class GatedOpeners {
 public:
  explicit GatedOpeners(SessionGate& gate) : gate_(gate) {}
  void set_browser_actions(GatedBrowserActions* browser) { browser_ = browser; }
  void set_document_actions(GatedDocumentActions* documents) { documents_ = documents; }

  void open_local_file(const std::vector<std::string>& paths);
  void new_untitled_document(const std::string& ext);
  void open_browser_window(bool private_window, const std::optional<std::string>& url);
  void open_url_in_browser(const std::string& url);
  void open_local_file_in_browser(const std::string& path);
  void show_browser();

 private:
  SessionGate& gate_;
  GatedBrowserActions* browser_ = nullptr;
  GatedDocumentActions* documents_ = nullptr;
};

}  // namespace qm::offline
