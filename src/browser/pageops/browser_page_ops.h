#pragma once

#include <functional>

#include "browser/pageops/page_op_context.h"
#include "browser/pageops/page_ops.h"

namespace qm::browser {

class ImportTools;

// The internal pages' operations behind the command: each call gets its own context, with the
// calling tab and window the caller check found and the program's host.
class BrowserPageOps final : public PageOps {
 public:
  // `browser` answers the browser's record (read on the call's worker).
  BrowserPageOps(std::function<Browser&()> browser, ImportTools& import_tools, PageOpHost& host);
  core::Answer run(const PageCall& call) override;

 private:
  std::function<Browser&()> browser_;
  ImportTools& import_tools_;
  PageOpHost& host_;
};

}  // namespace qm::browser
