#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/crypto.h"

namespace qm::core {
struct App;
}

namespace qm::offline {

// The browser's halves of the gated openers: each runs on the UI thread with the gate's verdict
// and, when it is not `allowed`, sends the main window to the sign-in route instead.
class GatedBrowserActions {
 public:
  virtual ~GatedBrowserActions() = default;
  virtual void open_browser_window_main(bool allowed, bool private_window,
                                        const std::optional<std::string>& url) = 0;
  virtual void open_url_in_browser_main(bool allowed, const std::string& url) = 0;
  virtual void open_file_in_browser_main(bool allowed, const std::string& path) = 0;
  virtual void show_browser_main(bool allowed) = 0;
};

// The documents' halves of the gated openers, as the browser's above.
class GatedDocumentActions {
 public:
  virtual ~GatedDocumentActions() = default;
  virtual void open_local_file_main(bool allowed, const std::vector<std::string>& paths) = 0;
  virtual void new_document_main(bool allowed, const std::string& ext) = 0;
  // The verdict on `paths` must first ask the service (open_local_file_main brings it): their
  // windows may stand meanwhile, waiting for it.
  virtual void open_local_file_waiting(const std::vector<std::string>& paths) = 0;
};

// What start-up and the window events need from the offline state and the session gate. Called
// on the UI thread.
class OfflineRuntime {
 public:
  virtual ~OfflineRuntime() = default;
  // Starts the offline worker and returns at once.
  virtual void start_offline(core::App& app) = 0;
  // Never blocks: false while the worker has not registered the offline state.
  virtual bool signed_in_or_grace(core::App& app) = 0;
  // The session gate around opening local office files.
  virtual void open_local_file_gated(core::App& app, const std::vector<std::string>& paths) = 0;
  virtual void new_untitled_document_gated(core::App& app, const std::string& ext) = 0;
  // The session gate around the browser's openers.
  virtual void open_browser_window_gated(core::App& app, bool private_window,
                                         const std::optional<std::string>& url) = 0;
  virtual void open_url_in_browser_gated(core::App& app, const std::string& url) = 0;
  virtual void open_local_file_in_browser_gated(core::App& app, const std::string& path) = 0;
  virtual void show_browser_gated(core::App& app) = 0;
  // The browser's halves of those openers; they live as long as this runtime is used.
  virtual void set_browser_actions(GatedBrowserActions* browser) = 0;
  // The key of the sealed offline files; none until it is known. Any thread; never blocks.
  virtual std::optional<util::AesKey> offline_key() const = 0;
  // Copies the main window's session cookie into the web view `label` when that view lacks one,
  // off the UI thread; returns at once.
  virtual void share_session_cookie(const std::string& label) = 0;
};

// Answers what the offline state answers before it exists: not signed in. For the tests of
// other subsystems the openers run at once (once the halves are handed in), as behind a gate
// that lets everything through.
class PlaceholderOfflineRuntime : public OfflineRuntime {
 public:
  void start_offline(core::App&) override {}
  bool signed_in_or_grace(core::App&) override { return false; }
  void open_local_file_gated(core::App&, const std::vector<std::string>& paths) override {
    if (documents_) documents_->open_local_file_main(true, paths);
  }
  void new_untitled_document_gated(core::App&, const std::string& ext) override {
    if (documents_) documents_->new_document_main(true, ext);
  }
  void open_browser_window_gated(core::App&, bool private_window,
                                 const std::optional<std::string>& url) override {
    if (browser_) browser_->open_browser_window_main(true, private_window, url);
  }
  void open_url_in_browser_gated(core::App&, const std::string& url) override {
    if (browser_) browser_->open_url_in_browser_main(true, url);
  }
  void open_local_file_in_browser_gated(core::App&, const std::string& path) override {
    if (browser_) browser_->open_file_in_browser_main(true, path);
  }
  void show_browser_gated(core::App&) override {
    if (browser_) browser_->show_browser_main(true);
  }

  // The browser's halves; they live as long as this runtime is used.
  void set_browser_actions(GatedBrowserActions* browser) override { browser_ = browser; }
  void set_document_actions(GatedDocumentActions* documents) { documents_ = documents; }
  std::optional<util::AesKey> offline_key() const override { return std::nullopt; }
  void share_session_cookie(const std::string&) override {}

 private:
  GatedBrowserActions* browser_ = nullptr;
  GatedDocumentActions* documents_ = nullptr;
};

}  // namespace qm::offline
