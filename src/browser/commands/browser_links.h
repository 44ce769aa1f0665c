#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "docs/api/office_extension.h"
#include "util/url.h"

namespace qm::browser {

// What the chrome operations, menu commands and entry points reach outside the browser's windows:
// the session gate, other applications, the documents, suggestions and the service. Until the
// subsystem behind a member is built, it does what that subsystem does before its state exists
// (the gate's openers are handed in running their action at once). UI thread unless noted.
struct BrowserLinks {
  // The session gate around opening a window (with an address when given) and around showing
  // the browser (focusing a plain window or opening one).
  std::function<void(const std::optional<std::string>& url, bool is_private)>
      open_browser_window_gated = [](const std::optional<std::string>&, bool) {};
  std::function<void()> show_browser_gated = [] {};
  // A web address as a new tab of the last plain window, or a new window; through the gate.
  std::function<void(const std::string& url)> request_open_url = [](const std::string&) {};
  // Asks before handing a link of another application to the system; returns at once.
  std::function<void(const util::Url& url)> ask_open_external = [](const util::Url&) {};
  // A local file typed or linked in a tab.
  std::function<void(const std::filesystem::path& path, const std::optional<std::string>& tab)>
      open_file_target = [](const std::filesystem::path&, const std::optional<std::string>&) {};
  std::function<void(const std::string& url)> open_in_default_browser = [](const std::string&) {};
  // The documents: a PDF shown from the browser, an office file through the gate.
  std::function<void(const std::filesystem::path& path)> open_file_from_browser =
      [](const std::filesystem::path&) {};
  std::function<void(const std::filesystem::path& path)> open_local_file_gated =
      [](const std::filesystem::path&) {};
  std::function<bool(const std::string& extension)> is_office_extension =
      [](const std::string& extension) { return docs::is_office_extension(extension); };
  // Omnibox suggestions as JSON text; blocking pool.
  std::function<std::string(const std::string& q, bool is_private)> suggest =
      [](const std::string&, bool) { return std::string("[]"); };
  // Keeps the person's answer to a tab's permission prompt (a private window's for the run only);
  // false when the tab is gone. Unset: the answer goes to "sites.json". UI thread.
  std::function<bool(const std::string& tab, const std::string& site, const std::string& kind,
                     bool allow)>
      store_permission_answer;
  // The version of the current block-list set; "" while none is built. Any thread.
  std::function<std::string()> lists_version = [] { return std::string(); };
  // The cookie header of the service session, none when not signed in. Blocks; never called on
  // the UI thread.
  std::function<std::optional<std::string>()> session_cookie_header = [] {
    return std::optional<std::string>();
  };
  // Sends a site report (a JSON text) to the service and waits for it; the outcome is dropped.
  // Blocks; never called on the UI thread.
  std::function<void(const std::string& body, const std::optional<std::string>& cookie)>
      send_site_report = [](const std::string&, const std::optional<std::string>&) {};
};

}  // namespace qm::browser
