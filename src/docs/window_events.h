#pragma once

#include <string>

#include "platform/window.h"

namespace qm::docs {

class DocsRuntime;

// The documents' handler of every window event: a close request of a window other than "main"
// and "quick" may be kept open by its documents; tab windows lay out on resize; destroyed and
// focus events reach the documents, which pass over labels they do not know. UI thread.
void route_window_event(DocsRuntime& docs, const std::string& label, platform::WindowEvent& event);

}  // namespace qm::docs
