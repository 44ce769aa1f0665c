#pragma once

#include <optional>
#include <string>
#include <vector>

#include "docs/windows/doc_navigation.h"
#include "platform/geometry.h"
#include "platform/window.h"
#include "util/result.h"

namespace qm::docs {

// A document window as the shell's app-window builder makes it.
struct DocWindowSpec {
  std::string label;
  std::string url;
  std::string title;
  platform::Size size;
  platform::Size min_size;
  std::optional<platform::Point> position;
  std::vector<std::string> before_bridge;  // the waiting page's configuration
  std::vector<std::string> after_bridge;   // the document-window script
  std::string process_group;               // the views it shares web processes with
};

// One more view of an app window (a document tab, a tab bar), placed in its content area.
struct DocViewSpec {
  std::string label;
  std::string url;
  platform::Rect bounds;
  std::vector<std::string> before_bridge;
  std::vector<std::string> after_bridge;
  std::string process_group;  // none for the program's own pages beside documents
};

// The document policies the shell's window carries out.
class DocWindowPolicy {
 public:
  virtual ~DocWindowPolicy() = default;
  virtual DocNavVerdict navigation(const platform::NavigationRequest& request) = 0;
  virtual DocNavVerdict new_window(const platform::NewWindowRequest& request) = 0;
};

// What documents need of the shell. UI thread.
class DocsShell {
 public:
  virtual ~DocsShell() = default;
  // An app window with the bridge (kind "doc"), the download handler and the user-agent token;
  // why not (a text for the user) when it cannot be built. `policy` outlives the window.
  virtual util::Result<platform::Window*> build_doc_window(const DocWindowSpec& spec,
                                                           DocWindowPolicy& policy) = 0;
  // A view added to `window` as the builder makes its own: the bridge of its label's kind, the
  // download handler, the user-agent token. nullptr when it cannot be added.
  virtual platform::WebView* add_doc_view(platform::Window& window, const DocViewSpec& spec,
                                          DocWindowPolicy& policy) = 0;
  virtual UrlPlace place_of(const util::Url& url) = 0;
  virtual void open_url_external(const util::Url& url) = 0;
  // Shows "main" on a route of the service ("/next/home").
  virtual void navigate_main(const std::string& route) = 0;
  // Shows "main" on the sign-in route.
  virtual void open_signin() = 0;
  // Keeps the "Open Documents in Tabs" choice in the shell's settings for the next start.
  virtual void set_doc_tabs(bool on) = 0;
};

}  // namespace qm::docs
