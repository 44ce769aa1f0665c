#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shields/api/content_rules.h"
#include "shields/filters/filter_engine.h"
#include "shields/lists/list_tables.h"

// The engines and content-blocker rules built from one list set. Built on the updater thread
// only: parsing the full lists is slow and memory-hungry.
namespace qm::shields {

// Never changed once built, so readers share it without a lock.
struct EngineSet {
  std::string version;  // the set's "latest.json" version, "" when it has none
  filters::Engine ads;
  filters::Engine privacy;
  filters::Engine annoyances;
};

// The folder's "scriptlets.json"; empty when it is missing or does not parse.
std::vector<filters::Resource> read_resources(const std::filesystem::path& folder);

// An engine from the table's files of the folder, in order; missing or unreadable files are
// skipped, so an engine of no files matches nothing. Lists named "ubo-…" carry permission 1.
filters::Engine build_engine(const std::filesystem::path& folder, ListTable table,
                             const std::vector<filters::Resource>& resources);

// The three engines of the folder, with `version`.
EngineSet build_engine_set(const std::filesystem::path& folder, std::string version);

// The folder's rules, in three groups (see ContentRules).
ContentRules build_content_rules(const std::filesystem::path& folder, std::string version);

// The network rules of the common filters (common_filters.h) that the folder's ads and privacy
// lists name, with every line of those lists that could undo or qualify them (exceptions,
// `$badfilter`, `!#if` directives), so that they block nothing the whole set lets through.
// None when the lists name no common filter.
std::optional<ContentRules> build_common_rules(const std::filesystem::path& folder,
                                               std::string version);

}  // namespace qm::shields
