#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "shields/api/content_filters.h"

namespace qm::testing {

// One compiled list, known by its id.
class NamedFilter final : public platform::ContentFilter {
 public:
  explicit NamedFilter(std::string id) : id_(std::move(id)) {}
  const std::string& id() const override { return id_; }

 private:
  std::string id_;
};

// Lists named after the generation and their group ("g1-network"); `change` moves to another
// generation and tells the subscribers, as a rebuild's compiled lists would.
class FakeContentFilters final : public shields::ContentFilters {
 public:
  shields::FilterList filters_for(shields::RuleGroups g) override {
    shields::FilterList out;
    if (g.network) out.push_back(std::make_shared<NamedFilter>(generation + "network"));
    if (g.cosmetic) out.push_back(std::make_shared<NamedFilter>(generation + "cosmetic"));
    if (g.annoyances) out.push_back(std::make_shared<NamedFilter>(generation + "annoyances"));
    return out;
  }
  std::uint64_t subscribe(std::function<void()> changed) override {
    subscribers.emplace(++last, std::move(changed));
    return last;
  }
  void unsubscribe(std::uint64_t id) override { subscribers.erase(id); }
  void when_ready(std::function<void()> go) override { go(); }

  void change(std::string next) {
    generation = std::move(next);
    const auto now = subscribers;
    for (const auto& [id, changed] : now) changed();
  }

  std::string generation = "g1-";
  std::map<std::uint64_t, std::function<void()>> subscribers;
  std::uint64_t last = 0;
};

}  // namespace qm::testing
