#pragma once

#include <string>
#include <string_view>

#include "platform/url_scheme.h"
#include "shell/settings/shell_app.h"

namespace qm::docs {
class DocumentHandOver;
}

namespace qm::shell {

// The menu's "print" when no document window took it (UI thread): prints the first window that
// has the keyboard focus, else "main". Failures are ignored.
void print_focused(ShellApp& app);

// The path of a request URI without its query and fragment; "/" when it is empty or the URI
// cannot be read.
std::string qmprint_path(std::string_view uri);

// The qmprint protocol: the print job named by the request's path, as documents serve it.
platform::SchemeResponse qmprint_protocol(docs::DocumentHandOver& documents,
                                          const platform::SchemeRequest& request);

}  // namespace qm::shell
