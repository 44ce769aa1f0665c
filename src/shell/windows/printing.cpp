/*
 * Sends the print command to the first view of one window, and answers print-job requests by
 * passing the path of their URL to the documents object.
 */
#include "shell/windows/printing.h"

#include "core/window_labels.h"
#include "docs/api/document_hand_over.h"
#include "platform/web_view.h"
#include "platform/window.h"
#include "util/url.h"

namespace qm::shell {
namespace {

void print_window(platform::Window* window) {
  if (!window) return;
  auto views = window->web_views();
  if (!views.empty()) (void)views.front()->print_interactive();
}

}  // namespace

void print_focused(ShellApp& app) {
  for (const auto& info : app.platform.windows.windows()) {
    // The return ends the search: a focused window without a view prints nothing and does not fall
    // back to "main".
    if (info.focused) return print_window(app.platform.windows.window(info.label));
  }
  print_window(app.platform.windows.window(core::kMainWindow));
}

std::string qmprint_path(std::string_view uri) {
  const auto url = util::Url::parse(uri);
  if (!url) return "/";
  std::string path = url->pathname();
  return path.empty() ? "/" : path;
}

platform::SchemeResponse qmprint_protocol(docs::DocumentHandOver& documents,
                                          const platform::SchemeRequest& request) {
  return documents.serve_print_pdf(qmprint_path(request.url));
}

}  // namespace qm::shell
