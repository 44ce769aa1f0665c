#pragma once

#include <string>

#include "core/commands/invocation.h"

namespace qm::browser {

// One `browser_page` call that passed the caller check and the op table.
struct PageCall {
  std::string tab;
  std::string page;
  std::string window;
  bool is_private = true;  // also when the window's record is gone
  std::string op;
  std::string args_json;  // "null" when missing
};

// The internal pages' operations. Runs on the command's worker; posts what must run on the UI
// thread without waiting for it.
class PageOps {
 public:
  virtual ~PageOps() = default;
  virtual core::Answer run(const PageCall& call) = 0;
};

// Stands in until the pages' operations are built.
class UnavailablePageOps final : public PageOps {
 public:
  core::Answer run(const PageCall&) override { return core::Answer::error(core::kUnavailable); }
};

}  // namespace qm::browser
