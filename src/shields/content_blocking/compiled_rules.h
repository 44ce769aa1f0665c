#pragma once

// The content-blocker rules of the list set in force, compiled by the web views' filter store
// and kept there between runs.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/content_filters.h"
#include "platform/event_loop.h"
#include "shields/api/content_filters.h"
#include "shields/api/content_rules.h"
#include "shields/filters/content_rules.h"
#include "util/worker_pool.h"

namespace qm::shields {

// Rules per list the program compiles: a group goes to the store in parts of this size, one
// after another. Where the store must read a list on the UI thread (no compiler process), a part
// stalls it for half a second; as many rules at once would stall it for seconds.
inline constexpr std::size_t kRulesPerCompile = 30000;

// One rebuild's rules as compiled lists, by group.
struct CompiledRules {
  std::string version;
  FilterList network;
  FilterList cosmetic;
  FilterList annoyances;
};

// The lists a tab loads for its groups, in the order network, cosmetic, annoyances.
FilterList filters_for(const CompiledRules& rules, RuleGroups groups);

// Splits one group's JSON array text into list texts the store accepts (fewer than `limit`
// rules each, every list ending with the group's exceptions and then important blocks). The
// text is taken in force order: the top-document pass stands in place, a block after another
// exception is an important block, and exceptions followed by hiding rules stood in place among
// them. Empty when the text is not a JSON
// array of rules or the exceptions alone leave no room.
std::vector<std::string> split_group_text(const std::string& group_json, std::size_t limit);

// The store identifier of part `part` of `parts` of a group, for a set and program version:
// "qm-" group "-" set "-" program "-" part "of" parts, every byte outside [A-Za-z0-9.] of the
// versions written as "_" and two hex digits, so that any version is one safe file name.
std::string cached_filter_id(std::string_view group, std::string_view set_version,
                             std::string_view program_version, std::size_t part, std::size_t parts);

// Runs `work` and then `then`: the program runs the work on a worker and hands `then` back to
// the UI thread; without one both run at once, on the caller's thread.
using Background = std::function<void(std::function<void()> work, std::function<void()> then)>;
Background on_worker(util::WorkerPool& pool, platform::EventLoop& loop);

// Loads each group's lists from the store when all its parts are there, compiles the group
// again when a part is missing or fails to load, and then removes every other entry of ours
// (other set or program versions). Without a set or program version nothing is taken from or
// left in the cache: the lists are compiled under identifiers of their own each time. A group
// to compile is split by `background` (large groups take seconds to read), and its parts go to
// the store one after another. UI thread.
class ContentFilterCache {
 public:
  ContentFilterCache(std::shared_ptr<platform::ContentFilterStore> store,
                     std::string program_version, std::size_t limit = filters::kMaxRulesPerList,
                     Background background = {});

  // `done` runs once on the UI thread with what could be loaded or compiled; a group the store
  // refuses stays without lists. The rules are taken, not copied: their texts run to tens of
  // megabytes.
  void prepare(ContentRules rules, std::function<void(CompiledRules)> done);
  // Only what the store keeps for the set `set_version`: a group with a part missing stays
  // without lists, nothing is compiled and nothing removed. `done` as for prepare.
  void load_stored(std::string set_version, std::function<void(CompiledRules)> done);
  // Compiles the rules under identifiers of their own, which the next prepare removes, and
  // takes nothing from the store: the common rules, which serve only until a whole set is in.
  void prepare_ahead(ContentRules rules, std::function<void(CompiledRules)> done);
  // Removes the lists from the store: common lists that came too late to be of use.
  void discard(const CompiledRules& rules);

 private:
  std::shared_ptr<platform::ContentFilterStore> store_;
  std::string program_version_;
  std::size_t limit_;
  Background background_;
};

}  // namespace qm::shields
