#pragma once

// The ad-block filter engine: list texts in the common filter syntax are gathered into a
// FilterSet, an Engine is built from it once (a token index, so that no check scans the lists)
// and then answers request checks from any thread. A set made with the debug flag keeps what the
// content-blocker conversion needs (cosmetic filters, the filters' texts).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shields/filters/content_rules.h"
#include "shields/filters/request.h"
#include "shields/filters/resources.h"
#include "shields/filters/text_arena.h"

namespace qm::shields::filters {

struct ParsedFilter;
struct NetworkEntry;
struct EngineData;

// What adding one list text found, line by line.
struct ListMetadata {
  std::size_t lines = 0;
  std::size_t network = 0;      // filters the matcher uses (blocks, exceptions, removeparam...)
  std::size_t cosmetic = 0;     // element hiding, HTML and scriptlet forms: conversion only
  std::size_t comments = 0;     // comments, blank lines, list headers and directives
  std::size_t skipped = 0;      // lines inside an `!#if` block whose condition is false
  std::size_t other = 0;        // filters of effects this engine does not apply (csp, popup...)
  std::size_t unsupported = 0;  // unknown options, bad patterns, refused regular expressions
  std::optional<std::string> title;  // the "! Title:" comment
};

class FilterSet {
 public:
  explicit FilterSet(bool debug = false);
  ~FilterSet();
  FilterSet(FilterSet&&) noexcept;
  FilterSet& operator=(FilterSet&&) noexcept;

  // Parses `text` (one filter a line) and keeps its filters. `permission` is the list's 8-bit
  // mask: a redirect resource that demands permission bits serves only lists carrying them all.
  // Never throws on any input.
  ListMetadata add_list(std::string_view text, std::uint8_t permission = 0);

  bool debug() const { return debug_; }

 private:
  friend class Engine;
  friend Conversion convert_to_content_rules(const FilterSet& set, FramePass frames, Merge merge);
  bool debug_;
  std::vector<NetworkEntry> network_;  // what an engine is built from, kept small (not debug)
  TextArena patterns_;                 // the network filters' patterns
  std::vector<ParsedFilter> filters_;  // debug sets: every filter, for conversion
  // Debug sets: the lists' texts, which the filters' texts are views of (each string stays
  // where it is when the set moves).
  std::vector<std::unique_ptr<const std::string>> texts_;
};

// The answer to one request check.
struct CheckResult {
  bool matched = false;    // the request is to be blocked
  bool important = false;  // blocked by an `$important` filter, which no exception cancels
  bool exception = false;  // a block was cancelled by an exception filter
  // A "data:" URL with the resource to serve instead, for a blocked request.
  std::optional<std::string> redirect;
  // The URL without the query parameters that `$removeparam` filters remove.
  std::optional<std::string> rewritten_url;
};

class Engine {
 public:
  // An engine that matches nothing.
  Engine();
  // Builds the index over the set's filters; `$badfilter` filters cancel their twins here.
  explicit Engine(FilterSet set);
  ~Engine();
  Engine(Engine&&) noexcept;
  Engine& operator=(Engine&&) noexcept;

  // Replaces the resources that `$redirect` and `$redirect-rule` filters may serve.
  void use_resources(std::vector<Resource> resources);

  CheckResult check(const Request& request) const;

  // The index's shape, for tests and measurements: a check looks at the filters filed under the
  // request's keys and at the unindexed ones, never at the rest.
  struct IndexStats {
    std::size_t filters = 0;
    std::size_t unindexed = 0;
    std::size_t largest_bucket = 0;
  };
  IndexStats index_stats() const;
  std::size_t filter_count() const { return index_stats().filters; }

 private:
  std::unique_ptr<EngineData> data_;
};

}  // namespace qm::shields::filters
