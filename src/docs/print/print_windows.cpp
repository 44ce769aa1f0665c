/*
 * Opens a window for an exported PDF and ties the life of its print job to that window. `open`
 * stores the PDF first, since both the window's label and its address are made from the job's id.
 * When the window goes, `on_print_window_destroyed` gets the id back from the label and drops the
 * PDF.
 */
#include "docs/print/print_windows.h"

#include "docs/state/doc_title.h"
#include "platform/window.h"
#include "util/url.h"

namespace qm::docs {

void PrintWindows::open(const std::string& name, std::string pdf) {
  auto id = jobs_.add(std::move(pdf));
  if (!id) {
    messages_.show_message(kDocsProduct, kPrintOpenFailedText);
    return;
  }
  DocWindowSpec spec;
  spec.label = kPrintPrefix + *id;
  spec.url = "qmprint://localhost/" + *id + ".pdf";
  spec.title = print_window_title(name);
  spec.size = kPrintWindowSize;
  spec.min_size = {400, 400};
  util::Result<platform::Window*> window = shell_.build_doc_window(spec, *this);
  if (!window) {
    // No window will show this PDF, so its job is dropped here instead of on a window's end.
    jobs_.remove(*id);
    messages_.show_message(kDocsProduct, kPrintOpenFailedText);
    return;
  }
  (*window)->focus();
}

void PrintWindows::on_print_window_destroyed(const std::string& label) {
  // `sizeof` counts the closing NUL, hence the minus 1: "docprint-" takes 10 bytes and 9
  // characters are cut, which leaves the bare id.
  if (label.starts_with(kPrintPrefix)) jobs_.remove(label.substr(sizeof(kPrintPrefix) - 1));
}

DocNavVerdict PrintWindows::navigation(const platform::NavigationRequest& request) {
  const auto url = util::Url::parse(request.url);
  if (!url) return DocNavVerdict::refuse;
  // The job itself, and the pages of the engine's PDF viewer that shows it.
  const std::string scheme = url->scheme();
  if (scheme == "qmprint" || scheme == "webkit-pdfjs-viewer" || request.url == "about:blank")
    return DocNavVerdict::allow;
  return DocNavVerdict::refuse;
}

}  // namespace qm::docs
