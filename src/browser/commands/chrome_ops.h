#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/commands/invocation.h"

namespace qm::util {
class WorkerPool;
}

namespace qm::browser {

class BrowserStateHolder;
class ChromeHost;
struct Browser;
struct BrowserLinks;

// The operations of a window's chrome page (and of its menu bar), one at a time on the UI
// thread. Unless an op says otherwise it pushes the window's state afterwards and answers null;
// an unknown op answers "unknown op " + the op and changes nothing. Failing platform steps and
// missing tabs or views are skipped; the op still answers.
class ChromeOps {
 public:
  // `pool` runs the site report (its blocking pool: the report waits for the UI thread and the
  // network).
  ChromeOps(BrowserStateHolder& state, ChromeHost& host, const BrowserLinks& links,
            util::WorkerPool& pool, std::string app_version);

  core::Answer run(const std::string& window, const std::string& op, const std::string& args_json);
  core::Answer run(const std::string& window, const std::string& op, const nlohmann::json& args);

 private:
  // The tab an op acts on: `args.id` when it is a text, else the window's active tab; only a
  // tab of this window.
  std::optional<std::string> the_tab(Browser& browser, const std::string& window,
                                     const nlohmann::json& args);
  // An op's answer and whether the window's state is pushed after it.
  struct Outcome {
    core::Answer answer = core::Answer::null();
    bool push = true;
  };
  std::optional<Outcome> dispatch(Browser& b, const std::string& window, const std::string& op,
                                  const nlohmann::json& args);
  Outcome tab_op(Browser& b, const std::string& window, const std::string& op,
                 const nlohmann::json& args);
  Outcome window_op(Browser& b, const std::string& window, const std::string& op,
                    const nlohmann::json& args);
  Outcome strip_op(Browser& b, const std::string& window, const std::string& op,
                   const nlohmann::json& args);
  Outcome navigate(Browser& b, const std::string& window, const nlohmann::json& args);
  Outcome open_in_docs(Browser& b, const std::string& window, const nlohmann::json& args);
  Outcome bookmark_toggle(Browser& b, const nlohmann::json& args);
  Outcome perm_answer(Browser& b, const std::string& window, const nlohmann::json& args);
  Outcome shields_info(Browser& b, const std::string& window, const nlohmann::json& args);
  Outcome report(Browser& b, const std::string& window, const nlohmann::json& args);

  BrowserStateHolder& state_;
  ChromeHost& host_;
  const BrowserLinks& links_;
  util::WorkerPool& pool_;
  std::string app_version_;
};

}  // namespace qm::browser
