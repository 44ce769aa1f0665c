/*
 * Holds a page and its Content-Security-Policy as string literals, so the returned views stay
 * valid for the whole run.
 */
#include "local/routes/document_page.h"

namespace qm::local {

std::string_view document_page_html() {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width,initial-scale=1\"><meta name=\"color-scheme\" "
         "content=\"light dark\"><title>Quillmark Docs</title><style>\nhtml,body{margin:0;"
         "height:100%;background:#fff}@media (prefers-color-scheme:dark){html,body{background:"
         "#1e1e1e}}\n</style></head>\n<body></body>\n</html>\n";
}

std::string_view document_page_policy() {
  // The page's own style block needs 'unsafe-inline'. form-action, frame-ancestors and base-uri
  // are spelled out because default-src does not cover them.
  return "default-src 'none'; script-src 'none'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; "
         "frame-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
}

}  // namespace qm::local
