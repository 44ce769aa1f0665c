/*
 * Passes each window event on to the documents' runtime according to its kind, and writes back to
 * the event only to hold off a close.
 */
#include "docs/window_events.h"

#include "core/window_labels.h"
#include "docs/api/docs_runtime.h"

namespace qm::docs {

void route_window_event(DocsRuntime& docs, const std::string& label, platform::WindowEvent& event) {
  using Kind = platform::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::content_resized:  // the area below the menu bar, where the views go
      if (label.starts_with(core::kDocTabsWindowPrefix)) docs.layout_tab_window(label);
      break;
    case Kind::close_requested:
      // The label tests come first, so the runtime is not asked about closing the two excluded
      // windows.
      if (label != core::kMainWindow && label != core::kQuickWindow &&
          docs.close_tab_window_documents(label)) {
        event.prevent_close = true;
      }
      break;
    case Kind::destroyed:
      // Both handlers get the label, since nothing here tells which kind of window it was.
      docs.on_doc_window_destroyed(label);
      docs.on_print_window_destroyed(label);
      break;
    case Kind::focus_changed:
      docs.remember_focused_document(label, event.focused);
      break;
    default:
      break;
  }
}

}  // namespace qm::docs
