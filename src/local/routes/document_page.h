#pragma once

#include <string_view>

namespace qm::local {

// The empty top document of a document window on the local route: the document-window script
// is injected by the web view, so the page itself runs none.
std::string_view document_page_html();
// Its policy. The command bridge uses the web view's script message handlers, which have no
// network origin, so connect-src needs only the host itself.
std::string_view document_page_policy();

}  // namespace qm::local
