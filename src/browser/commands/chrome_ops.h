#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/commands/invocation.h"

namespace qm::util {
class WorkerPool;
}

namespace qm::browser {

class BrowserStateHolder;
class ChromeHost;
class BrowserOutside;
class Suggester;

// Runs the rows of the chrome op table (chrome_op_table.h) for a window's chrome page and its
// menu bar, one at a time, each on its row's thread. A row that pushes state marks the window
// changed after it; an op that is no row answers "unknown op " + the op and changes nothing.
// Failing platform steps and missing tabs or views are skipped; the op still answers.
class ChromeOps {
 public:
  // `pool` runs the site report (its blocking pool: the report waits for the UI thread and the
  // network).
  ChromeOps(BrowserStateHolder& state, ChromeHost& host, BrowserOutside& outside,
            Suggester& suggester, util::WorkerPool& pool, std::string app_version);

  core::Answer run(const std::string& window, const std::string& op, const std::string& args_json);
  core::Answer run(const std::string& window, const std::string& op, const nlohmann::json& args);

 private:
  BrowserStateHolder& state_;
  ChromeHost& host_;
  BrowserOutside& outside_;
  Suggester& suggester_;
  util::WorkerPool& pool_;
  std::string app_version_;
};

}  // namespace qm::browser
