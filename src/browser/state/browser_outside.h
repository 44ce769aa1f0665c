#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/url.h"

namespace qm::browser {

// What the browser needs from outside it: the session gate's openers and sign-in route, other
// applications, the documents, the shell's bridge, the shields' lists and the service. The program
// builds it from the faces it is handed (`ProgramOutside`). UI thread unless noted.
class BrowserOutside {
 public:
  virtual ~BrowserOutside() = default;

  // The session gate around opening a window (with an address when given) and around showing
  // the browser (focusing a plain window or opening one).
  virtual void open_browser_window_gated(const std::optional<std::string>& url,
                                         bool is_private) = 0;
  virtual void show_browser_gated() = 0;
  // A web address as a new tab of the last plain window, or a new window; through the gate.
  virtual void request_open_url(const std::string& url) = 0;
  // The sign-in route in the main window, when the session gate refuses an opener.
  virtual void open_signin() = 0;
  // An office file, through the gate, to the documents.
  virtual void open_local_file_gated(const std::filesystem::path& path) = 0;
  // A PDF the documents show for the browser.
  virtual void open_file_from_browser(const std::filesystem::path& path) = 0;

  // Asks before handing a link of another application to the system; returns at once.
  virtual void ask_open_external(const util::Url& url) = 0;
  virtual void open_in_default_browser(const std::string& url) = 0;

  // Scripts for the chrome view's top frame (the page-to-native entry point).
  virtual std::vector<std::string> chrome_init_scripts(const std::string& view_label) = 0;

  // The version of the current block-list set; "" while none is built. Any thread.
  virtual std::string lists_version() = 0;
  // The cookie header of the service session, none when not signed in. Blocks; never called on
  // the UI thread.
  virtual std::optional<std::string> session_cookie_header() = 0;
  // Copies the service's session cookie of the main window into a new non-private tab (off the
  // UI thread); the shared web context mostly has it already on this platform.
  virtual void share_session_cookie(const std::string& tab_label) = 0;
  // Sends a site report (a JSON text) to the service and waits for it; the outcome is dropped.
  // Blocks; never called on the UI thread.
  virtual void send_site_report(const std::string& body,
                                const std::optional<std::string>& cookie) = 0;
};

// The outside of a browser built alone: nothing opens or goes out, and no lists or session
// exist. Tests override what they watch.
class NoBrowserOutside : public BrowserOutside {
 public:
  void open_browser_window_gated(const std::optional<std::string>&, bool) override {}
  void show_browser_gated() override {}
  void open_signin() override {}
  void request_open_url(const std::string&) override {}
  void open_local_file_gated(const std::filesystem::path&) override {}
  void open_file_from_browser(const std::filesystem::path&) override {}
  void ask_open_external(const util::Url&) override {}
  void open_in_default_browser(const std::string&) override {}
  std::vector<std::string> chrome_init_scripts(const std::string&) override { return {}; }
  std::string lists_version() override { return {}; }
  std::optional<std::string> session_cookie_header() override { return std::nullopt; }
  void share_session_cookie(const std::string&) override {}
  void send_site_report(const std::string&, const std::optional<std::string>&) override {}
};

}  // namespace qm::browser
