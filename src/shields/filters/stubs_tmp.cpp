/*
 * Gives the filter engine's interface bodies that hold no rules and answer with fixed results:
 * lists and resources are taken and dropped, a check returns a default CheckResult, and the
 * parsers return none. As Request::make returns none for every input, a caller that builds its
 * requests there has nothing to pass to a check.
 */
#include "shields/filters/filter_engine.h"
#include "shields/filters/parsed_filter.h"

namespace qm::shields::filters {

struct EngineData {};

FilterSet::FilterSet(bool debug) : debug_(debug) {}
FilterSet::~FilterSet() = default;
FilterSet::FilterSet(FilterSet&&) noexcept = default;
FilterSet& FilterSet::operator=(FilterSet&&) noexcept = default;
ListMetadata FilterSet::add_list(std::string_view, std::uint8_t) {
  return {};
}

Engine::Engine() = default;
Engine::Engine(FilterSet) {}
Engine::~Engine() = default;
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;
void Engine::use_resources(std::vector<Resource>) {}
CheckResult Engine::check(const Request&) const {
  return {};
}
std::size_t Engine::filter_count() const {
  return 0;
}

std::optional<RequestType> request_type_from_name(std::string_view) {
  return std::nullopt;
}
std::optional<Request> Request::make(std::string_view, std::string_view, std::string_view,
                                     std::string_view) {
  return std::nullopt;
}
std::string registrable_domain(std::string_view host) {
  return std::string(host);
}
std::optional<std::vector<Resource>> parse_resources(std::string_view) {
  return std::nullopt;
}
Conversion convert_to_content_rules(const FilterSet&) {
  return {};
}
// One list holding an empty JSON array, whatever the rules and the size, so the result always has
// a first element.
std::vector<std::string> split_rule_lists(const std::vector<ContentRule>&, std::size_t) {
  return {"[]"};
}
std::string rules_json(const std::vector<ContentRule>&) {
  return "[]";
}

}  // namespace qm::shields::filters
