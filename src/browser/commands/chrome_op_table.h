#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/commands/invocation.h"

namespace qm::util {
class WorkerPool;
}

namespace qm::browser {

class ChromeHost;
class OpArgs;
struct Browser;
class BrowserOutside;
class Suggester;

// Where a chrome op runs: on the UI thread, or on the command's own worker for an op that
// touches no window or view and may take long (the suggestions).
enum class ChromeOpThread { ui, worker };

// One call of a chrome op: the record, what it acts on and the calling window.
struct ChromeCall {
  Browser& browser;
  ChromeHost& host;  // UI thread only
  BrowserOutside& outside;
  Suggester& suggester;  // on the worker
  util::WorkerPool& pool;
  const std::string& app_version;
  const std::string& window;
  const OpArgs& args;

  // The tab the op acts on: `args.id` when it is a text, else the window's active tab; only a
  // tab of this window.
  std::optional<std::string> tab() const;
};

// The operations of a window's chrome page and menu bar, each declared once: its name, its
// thread, whether the window's state is pushed after it, and its handler. An op that pushes on
// some of its paths only marks the window changed itself.
struct ChromeOpRow {
  std::string_view name;
  ChromeOpThread thread;
  bool pushes_state;
  core::Answer (*handler)(const ChromeCall& call);
};

std::span<const ChromeOpRow> chrome_op_rows();
// The row named `name` (compared byte for byte); none for another name.
const ChromeOpRow* find_chrome_op(std::string_view name);

}  // namespace qm::browser
