#pragma once

#include "local/api/local_doc_host.h"
#include "platform/web_view.h"
#include "util/url.h"

namespace qm::docs {

// Where the shell's URL rules place an address.
enum class UrlPlace { in_app, outside, blocked };

enum class DocNavVerdict { allow, refuse, open_outside };

// The navigation policy of document views: the local host, the service, about: and blob:, and
// the waiting page; an outside address goes to the system opener only from a click in the top
// document, everything else is refused.
DocNavVerdict doc_navigation_verdict(const platform::NavigationRequest& request,
                                     local::LocalDocHost& host, UrlPlace place);
// Every new window is refused; an outside address the person asked for goes to the opener.
DocNavVerdict doc_new_window_verdict(const platform::NewWindowRequest& request, UrlPlace place);

}  // namespace qm::docs
