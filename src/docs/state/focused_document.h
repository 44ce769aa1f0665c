#pragma once

#include <optional>
#include <string>

#include "docs/state/docs_state.h"
#include "platform/window.h"

namespace qm::docs {

// The document the person works in: the focused window's (or, when none has the focus, the last
// focused one's) document; a focused window that shows no document gives none. UI thread.
std::optional<std::string> focused_document(Docs& docs, const platform::WindowManager& windows);

// Notes the label of every window that gains the focus.
void remember_focus(Docs& docs, const std::string& label, bool focused);

}  // namespace qm::docs
