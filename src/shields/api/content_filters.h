#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/content_filters.h"
#include "shields/api/content_rules.h"

namespace qm::shields {

using FilterList = std::vector<std::shared_ptr<platform::ContentFilter>>;

// The content rules in force, compiled for the tab views, with a signal when new ones are
// ready. UI thread.
class ContentFilters {
 public:
  virtual ~ContentFilters() = default;
  // The lists a tab loads for its groups, in the order network, cosmetic, annoyances; empty
  // while none are ready.
  virtual FilterList filters_for(RuleGroups groups) = 0;
  // `changed` runs on the UI thread each time new lists are ready, until `unsubscribe` with the
  // id it returns.
  virtual std::uint64_t subscribe(std::function<void()> changed) = 0;
  virtual void unsubscribe(std::uint64_t id) = 0;
  // Runs `go` on the UI thread once the lists kept from an earlier run are attached (at once
  // when they are, when none are kept, or after a bounded wait), so that a page from outside
  // does not load before the protection it had last time.
  virtual void when_ready(std::function<void()> go) = 0;
};

// Stands in until shields compile rules: no lists, and no change ever comes.
class UnavailableContentFilters final : public ContentFilters {
 public:
  FilterList filters_for(RuleGroups) override { return {}; }
  std::uint64_t subscribe(std::function<void()>) override { return 0; }
  void unsubscribe(std::uint64_t) override {}
  void when_ready(std::function<void()> go) override { go(); }
};

}  // namespace qm::shields
