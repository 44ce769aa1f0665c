#include "offline/gate/gated_openers.h"

namespace qm::offline {

// The halves are looked up when the verdict comes, not when the call is made: a pass may take
// a while, and the browser may have gone meanwhile.
void GatedOpeners::open_local_file(const std::vector<std::string>& paths) {
  gate_.run(
      [this, paths](bool allowed) {
        if (documents_) documents_->open_local_file_main(allowed, paths);
      },
      [this, &paths] {
        // A pass may take long (a cold start waits for the state, then asks the service): the
        // windows show meanwhile.
        if (documents_) documents_->open_local_file_waiting(paths);
      });
}

void GatedOpeners::new_untitled_document(const std::string& ext) {
  gate_.run([this, ext](bool allowed) {
    if (documents_) documents_->new_document_main(allowed, ext);
  });
}

void GatedOpeners::open_browser_window(bool private_window, const std::optional<std::string>& url) {
  gate_.run([this, private_window, url](bool allowed) {
    if (browser_) browser_->open_browser_window_main(allowed, private_window, url);
  });
}

void GatedOpeners::open_url_in_browser(const std::string& url) {
  gate_.run([this, url](bool allowed) {
    if (browser_) browser_->open_url_in_browser_main(allowed, url);
  });
}

void GatedOpeners::open_local_file_in_browser(const std::string& path) {
  gate_.run([this, path](bool allowed) {
    if (browser_) browser_->open_file_in_browser_main(allowed, path);
  });
}

void GatedOpeners::show_browser() {
  gate_.run([this](bool allowed) {
    if (browser_) browser_->show_browser_main(allowed);
  });
}

}  // namespace qm::offline
