#pragma once

#include <set>
#include <string>

#include "docs/closing/close_prompts.h"
#include "docs/closing/close_requests.h"
#include "docs/export/doc_exports.h"
#include "docs/state/docs_state.h"
#include "docs/windows/doc_window_host.h"
#include "platform/event_loop.h"
#include "platform/platform.h"

namespace qm::docs {

inline constexpr unsigned kReleaseFallbackMs = 2500;
inline constexpr unsigned kQuitReleaseMs = 1500;

// Closing documents, their windows and tabs, and quitting: whether to ask first, which question,
// the release of a linked service copy, and carrying a quit from one document to the next. UI
// thread.
class DocClosing final : public CloseRequests {
 public:
  struct Links {
    platform::Platform& platform;
    DocWindowHost& windows;
    DocExports& exports;
    TabActivation& tabs;
  };
  DocClosing(Docs& docs, Links links) : docs_(docs), links_(links) {}
  ~DocClosing() override;
  DocClosing(const DocClosing&) = delete;
  DocClosing& operator=(const DocClosing&) = delete;

  void request_close(const std::string& label) override;
  void request_quit() override;
  // Closes without asking: at once, or after the page released its service copy (or 2.5 s).
  void close_document(const std::string& label);
  // The record, its window or tab, the local host's files and the engine use go; a second call
  // does nothing. A quit under way goes on.
  void finish_close(const std::string& label);
  // The page holds a save for the silent service. When that save was to close the document (a
  // quit's or a close question's "Save"), the close asks again with what would be lost instead of
  // waiting for an answer that may never come; kept open, the save goes once the service answers.
  void save_waits(const std::string& label);
  // A window asks to close: true keeps it open while its documents' closes run.
  bool close_tab_window_documents(const std::string& label);

 private:
  void answer(const std::string& label, ClosePrompt prompt, std::optional<std::size_t> button);
  void after(unsigned ms, std::function<void()> fn);

  Docs& docs_;
  Links links_;
  std::set<platform::TimerId> timers_;
  std::set<std::string> asking_;  // documents whose question is up: one question each
  bool exit_started_ = false;
};

}  // namespace qm::docs
