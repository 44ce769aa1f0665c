#include "shields/lists/engine_set.h"

#include <functional>
#include <initializer_list>
#include <string_view>
#include <unordered_set>

#include "shields/lists/common_filters.h"
#include "util/read_file.h"

namespace qm::shields {

namespace fs = std::filesystem;

namespace {

// Adds each readable file of the tables, with its permission mask.
void add_lists(filters::FilterSet& set, const fs::path& folder,
               std::initializer_list<ListTable> tables) {
  for (ListTable table : tables) {
    for (std::string_view name : table) {
      auto text = util::read_file(folder / name);
      if (!text) continue;
      set.add_list(*text, list_permission_mask(name));
    }
  }
}

// The converted rules that `keep` accepts, as one JSON array; "[]" when the conversion fails.
// Written straight from the conversion: the rules are tens of megabytes.
std::string rules_of(const filters::Conversion& conversion,
                     const std::function<bool(const filters::ContentRule&)>& keep) {
  if (!conversion.ok) return "[]";
  std::size_t size = 2;
  for (const auto& rule : conversion.rules) {
    if (keep(rule)) size += rule.json.size() + 1;
  }
  std::string out;
  out.reserve(size);
  out += '[';
  for (const auto& rule : conversion.rules) {
    if (!keep(rule)) continue;
    if (out.size() > 1) out += ',';
    out += rule.json;
  }
  out += ']';
  return out;
}

bool keep_network(const filters::ContentRule& r) {
  return r.action_type != "css-display-none" && !r.hiding_only;
}

// The lines of a list text that go ahead: the common blocks it names and every exception,
// `$badfilter` and directive, in their order. `named` is set when a common block is among them.
std::string common_lines(std::string_view text, const std::unordered_set<std::string_view>& common,
                         bool& named) {
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::string_view bare = line;
    while (!bare.empty() && (bare.back() == '\r' || bare.back() == ' ')) bare.remove_suffix(1);
    const bool is_common = common.count(bare) > 0;
    if (is_common || bare.starts_with("@@") || bare.starts_with("!#") ||
        bare.find("badfilter") != std::string_view::npos) {
      named = named || is_common;
      out.append(line);
      out += '\n';
    }
  }
  return out;
}

}  // namespace

std::vector<filters::Resource> read_resources(const fs::path& folder) {
  auto text = util::read_file(folder / "scriptlets.json");
  if (!text) return {};
  return filters::parse_resources(*text).value_or(std::vector<filters::Resource>{});
}

filters::Engine build_engine(const fs::path& folder, ListTable table,
                             const std::vector<filters::Resource>& resources) {
  filters::FilterSet set(/*debug=*/false);
  add_lists(set, folder, {table});
  filters::Engine engine(std::move(set));
  engine.use_resources(resources);
  return engine;
}

EngineSet build_engine_set(const fs::path& folder, std::string version) {
  const auto resources = read_resources(folder);
  EngineSet out{std::move(version), build_engine(folder, kAdsLists, resources),
                build_engine(folder, kPrivacyLists, resources),
                build_engine(folder, kAnnoyanceLists, resources)};
  return out;
}

ContentRules build_content_rules(const fs::path& folder, std::string version) {
  ContentRules out;
  out.version = std::move(version);
  {
    // One conversion serves both groups of the ads and privacy lists.
    filters::FilterSet set(/*debug=*/true);
    add_lists(set, folder, {kAdsLists, kPrivacyLists});
    const auto conversion = filters::convert_to_content_rules(set);
    out.network = rules_of(conversion, keep_network);
    // The top-document pass (in place, not for hiding) cancels no hiding.
    out.cosmetic = rules_of(conversion, [](const filters::ContentRule& r) {
      return r.action_type == "css-display-none" ||
             (r.action_type == "ignore-previous-rules" && (r.hiding_only || !r.in_place));
    });
  }
  filters::FilterSet set(/*debug=*/true);
  add_lists(set, folder, {kAnnoyanceLists});
  // The hiding exceptions of a site would cancel the group's blocks there too: left out.
  out.annoyances = rules_of(filters::convert_to_content_rules(set, filters::FramePass::apart),
                            [](const filters::ContentRule& r) { return !r.hiding_only; });
  return out;
}

std::optional<ContentRules> build_common_rules(const fs::path& folder, std::string version) {
  const auto list = common_filters();
  const std::unordered_set<std::string_view> common(list.begin(), list.end());
  filters::FilterSet set(/*debug=*/true);
  bool named = false;
  for (ListTable table : {ListTable(kAdsLists), ListTable(kPrivacyLists)}) {
    for (std::string_view name : table) {
      auto text = util::read_file(folder / name);
      if (text) set.add_list(common_lines(*text, common, named), list_permission_mask(name));
    }
  }
  if (!named) return std::nullopt;
  ContentRules out;
  out.version = std::move(version);
  out.network = rules_of(filters::convert_to_content_rules(set), keep_network);
  out.cosmetic = "[]";
  out.annoyances = "[]";
  out.common_only = true;
  return out;
}

}  // namespace qm::shields
