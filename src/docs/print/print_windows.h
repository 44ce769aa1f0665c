#pragma once

#include <string>

#include "docs/opening/doc_windows.h"
#include "docs/print/print_jobs.h"
#include "docs/windows/docs_shell.h"

namespace qm::docs {

inline constexpr platform::Size kPrintWindowSize{900, 1000};

// Print windows: the exported PDF in the engine's own viewer, whose print button reaches the
// system's print dialog. Their pages reach the print job and the viewer, nothing else. UI thread.
class PrintWindows final : public DocWindowPolicy {
 public:
  PrintWindows(DocsShell& shell, DocWindows& messages) : shell_(shell), messages_(messages) {}

  void open(const std::string& name, std::string pdf);
  void on_print_window_destroyed(const std::string& label);
  // Any thread.
  platform::SchemeResponse serve_print_pdf(const std::string& path) { return jobs_.serve(path); }

  DocNavVerdict navigation(const platform::NavigationRequest& request) override;
  DocNavVerdict new_window(const platform::NewWindowRequest&) override {
    return DocNavVerdict::refuse;
  }

 private:
  DocsShell& shell_;
  DocWindows& messages_;
  PrintJobs jobs_;
};

}  // namespace qm::docs
