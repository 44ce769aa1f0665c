#include "shields/lists/engine_set.h"

#include <functional>
#include <initializer_list>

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
    out.network = rules_of(conversion, [](const filters::ContentRule& r) {
      return r.action_type != "css-display-none" && !r.hiding_only;
    });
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

}  // namespace qm::shields
