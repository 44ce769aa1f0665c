#pragma once

#include <string>

#include "platform/url_scheme.h"

namespace qm::docs {

// What the shell hands to documents: a service document to open from the main window, and the
// print jobs that the qmprint protocol serves. Both run on the UI thread.
class DocumentHandOver {
 public:
  virtual ~DocumentHandOver() = default;
  // Focuses the window that shows the document or opens one; failures stay inside documents.
  // `name` is at most 512 bytes.
  virtual void open_document_main(const std::string& kind, const std::string& id,
                                  const std::string& name) = 0;
  // The whole answer for the request path of a print job: its PDF, or 404 with an empty body.
  virtual platform::SchemeResponse serve_print_pdf(const std::string& path) = 0;
};

// Stands in until documents are built: opens nothing and knows no print job.
class NoDocumentHandOver final : public DocumentHandOver {
 public:
  void open_document_main(const std::string&, const std::string&, const std::string&) override {}
  platform::SchemeResponse serve_print_pdf(const std::string&) override {
    platform::SchemeResponse r;
    r.status = 404;
    r.content_type = "text/plain";
    return r;
  }
};

}  // namespace qm::docs
