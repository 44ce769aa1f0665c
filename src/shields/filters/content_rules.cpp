// Filters as WebKit content-blocker rules. A filter becomes rules only where the rule format can
// say exactly what it means (or less, never more); the rest is returned apart.

#include "shields/filters/content_rules.h"

#include <re2/re2.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_set>

#include "shields/filters/cosmetic_rules.h"
#include "shields/filters/filter_engine.h"
#include "shields/filters/hosts_lines.h"
#include "shields/filters/parsed_filter.h"
#include "shields/filters/request.h"

namespace qm::shields::filters {
namespace {

using nlohmann::json;

constexpr const char* kSeparatorClass = "[^a-zA-Z0-9_.%-]";
constexpr const char* kHostStart = "^[^:]+://+([^:/]+\\.)?";

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

const char* webkit_type(RequestType type) {
  switch (type) {
    case RequestType::Stylesheet:
      return "style-sheet";
    case RequestType::Script:
      return "script";
    case RequestType::Image:
      return "image";
    case RequestType::Font:
      return "font";
    case RequestType::Media:
      return "media";
    case RequestType::Ping:
      return "ping";
    case RequestType::Xhr:
      return "fetch";
    case RequestType::Websocket:
      return "websocket";
    case RequestType::Document:
    case RequestType::Subdocument:
      return "document";
    default:
      return "other";
  }
}

constexpr std::uint16_t bit(RequestType t) {
  return 1u << static_cast<unsigned>(t);
}
// WebKit's "raw": requests, web sockets and other loads.
constexpr std::uint16_t kRawTypes = bit(RequestType::Object) | bit(RequestType::Xhr) |
                                    bit(RequestType::Websocket) | bit(RequestType::Other);

// The types other than documents, as rule resource types, each once: "raw" when the filter
// takes all of raw's kinds, else those it takes.
json resource_types(std::uint16_t mask, bool with_svg) {
  json out = json::array();
  std::unordered_set<std::string> seen;
  const bool raw = (mask & kRawTypes) == kRawTypes;
  for (int t = 0; t < kRequestTypeCount; ++t) {
    auto type = static_cast<RequestType>(t);
    if (type == RequestType::Document || type == RequestType::Subdocument) continue;
    if (!(mask & (1u << t))) continue;
    std::string name = raw && (kRawTypes & (1u << t)) ? "raw" : webkit_type(type);
    if (seen.insert(name).second) out.push_back(name);
  }
  if (with_svg) out.push_back("svg-document");
  return out;
}

// WebKit's rule expressions: no alternatives, counted repeats, classes like "\d", groups of
// other kinds, or anchors inside.
bool webkit_regex(std::string_view re) {
  if (re.empty() || !is_ascii(re)) return false;
  bool in_class = false;
  for (std::size_t i = 0; i < re.size(); ++i) {
    char c = re[i];
    if (c == '\\') {
      if (i + 1 >= re.size()) return false;
      char next = re[i + 1];
      if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
          (next >= '0' && next <= '9')) {
        return false;
      }
      ++i;
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
      continue;
    }
    if (c == '[') in_class = true;
    if (c == '|' || c == '{' || c == '}') return false;
    if (c == '(' && i + 1 < re.size() && re[i + 1] == '?') return false;
    if (c == '^' && i != 0) return false;
    if (c == '$' && i + 1 != re.size()) return false;
  }
  return !in_class;
}

// The url-filter expressions of a plain pattern: two when a final "^" may also be the end.
std::vector<std::string> url_filters(const ParsedFilter& f) {
  std::string head = f.host_anchor ? kHostStart : f.left_anchor ? "^" : "";
  std::string body;
  std::string_view p = f.pattern;
  bool final_separator = !p.empty() && p.back() == '^' && !f.right_anchor;
  if (final_separator) p.remove_suffix(1);
  for (char c : p) {
    if (c == '*') {
      body += ".*";
    } else if (c == '^') {
      body += kSeparatorClass;
    } else if (std::string_view(".+?$(){}[]|\\").find(c) != std::string_view::npos) {
      body += '\\';
      body += c;
    } else {
      body += c;
    }
  }
  std::string tail = f.right_anchor ? "$" : "";
  if (head.empty() && body.empty() && tail.empty() && !final_separator) return {".*"};
  if (final_separator) return {head + body + kSeparatorClass, head + body + "$"};
  return {head + body + tail};
}

// Sites as "if-domain" or "unless-domain"; false when the format cannot say it (both signs,
// names that are not ASCII, an excluded entity). A site entity ("name.*") is left out: the
// filter applies on its other sites only.
bool add_domains(const DomainList& list, json& trigger) {
  if (list.empty()) return true;
  json positive = json::array();
  json negative = json::array();
  for (const DomainList::Entry& e : list.entries) {
    if (!is_ascii(e.name) || (e.entity && e.negated)) return false;
    if (e.entity) continue;
    (e.negated ? negative : positive).push_back("*" + e.name);
  }
  if (!positive.empty() && !negative.empty()) return false;
  if (list.has_positive && positive.empty()) return false;
  if (!positive.empty()) trigger["if-domain"] = positive;
  if (!negative.empty()) trigger["unless-domain"] = negative;
  return true;
}

// With `merge_frames`, frames go with the other types as "document" of any frame: the rule must
// come before the top-document pass (kTopDocumentPass), which takes the top document back out.
std::optional<std::vector<json>> network_triggers(const ParsedFilter& f, bool merge_frames) {
  if (!f.to.empty() || !f.denyallow.empty() || f.methods || f.strict_first || f.strict_third) {
    return std::nullopt;
  }
  std::vector<std::string> filters;
  if (f.regex) {
    if (!webkit_regex(f.regex->pattern())) return std::nullopt;
    filters.push_back(f.regex->pattern());
  } else {
    if (!is_ascii(f.pattern)) return std::nullopt;
    filters = url_filters(f);
  }
  json base = json::object();
  if (f.match_case) base["url-filter-is-case-sensitive"] = true;
  if (f.party == 1) base["load-type"] = json::array({"first-party"});
  if (f.party == 2) base["load-type"] = json::array({"third-party"});
  if (!add_domains(f.domains, base)) return std::nullopt;

  // Type groups: other types; frames; the top document. A filter without type options reaches
  // frames but never the top document.
  std::vector<json> shapes;
  const bool doc = f.types & bit(RequestType::Document);
  const bool sub = f.types & bit(RequestType::Subdocument);
  json rest = resource_types(f.types, !f.types_explicit);
  const bool merged = merge_frames && sub && !doc;
  if (merged) rest.push_back("document");
  if (!rest.empty()) {
    json t = base;
    t["resource-type"] = rest;
    shapes.push_back(t);
  }
  if (!merged && (doc || sub)) {
    json t = base;
    t["resource-type"] = json::array({"document"});
    if (!doc) t["load-context"] = json::array({"child-frame"});
    if (!sub) t["load-context"] = json::array({"top-frame"});
    shapes.push_back(t);
  }
  std::vector<json> out;
  for (const std::string& filter : filters) {
    for (const json& shape : shapes) {
      json t = shape;
      t["url-filter"] = filter;
      out.push_back(std::move(t));
    }
  }
  return out;
}

// A page-wide exception as a trigger on the top document's site: only `||name^`, which the
// rule format says exactly ("*name": the name and its subdomains).
std::optional<json> page_trigger(const ParsedFilter& f) {
  if (f.regex || !f.host_anchor || f.right_anchor || !f.domains.empty() || !f.to.empty() ||
      !f.denyallow.empty() || f.methods || f.party || f.strict_first || f.strict_third ||
      !f.pattern.ends_with('^')) {
    return std::nullopt;
  }
  std::string_view name = f.pattern;
  name.remove_suffix(1);
  if (!is_plain_host_name(name)) return std::nullopt;
  return json{{"url-filter", ".*"}, {"if-domain", json::array({"*" + std::string(name)})}};
}

std::optional<std::string> dump(const json& rule) {
  try {
    return rule.dump();
  } catch (const json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

}  // namespace

Conversion convert_to_content_rules(const FilterSet& set) {
  return convert_to_content_rules(set, FramePass::merged);
}

Conversion convert_to_content_rules(const FilterSet& set, FramePass frames) {
  Conversion out;
  if (!set.debug()) return out;
  out.ok = true;
  std::unordered_set<std::uint64_t> cancelled;
  for (const ParsedFilter& f : set.filters_) {
    if (f.badfilter) cancelled.insert(f.badfilter_key);
  }
  // Blocks of frames merged with their other types, then the pass, then the other blocks.
  std::vector<ContentRule> frame_blocks, blocks, exceptions, important;
  HidingConverter hiding;
  for (const ParsedFilter& f : set.filters_) {
    if (f.badfilter || ((f.kind == FilterKind::Block || f.kind == FilterKind::Exception) &&
                        cancelled.count(f.badfilter_key))) {
      continue;
    }
    std::vector<std::string> texts;
    ContentRule rule;
    std::vector<ContentRule>* target = nullptr;
    if (f.kind == FilterKind::Block && (f.effect == Effect::None || f.effect == Effect::Redirect)) {
      // A redirect cannot be served by a rule; blocking is what remains of it.
      const bool merge = frames == FramePass::merged && !f.important &&
                         (f.types & bit(RequestType::Subdocument)) &&
                         !(f.types & bit(RequestType::Document));
      if (auto triggers = network_triggers(f, merge)) {
        for (const json& t : *triggers) {
          if (auto text = dump({{"trigger", t}, {"action", {{"type", "block"}}}})) {
            texts.push_back(std::move(*text));
          }
        }
      }
      rule.action_type = "block";
      rule.important = f.important;
      target = f.important ? &important : merge ? &frame_blocks : &blocks;
    } else if (f.kind == FilterKind::Exception && f.effect == Effect::None) {
      std::vector<json> triggers = network_triggers(f, false).value_or(std::vector<json>());
      if (is_page_exception(f.kind, f.effect, f.types)) {
        if (auto page = page_trigger(f)) triggers.push_back(std::move(*page));
      }
      for (const json& t : triggers) {
        if (auto text = dump({{"trigger", t}, {"action", {{"type", "ignore-previous-rules"}}}})) {
          texts.push_back(std::move(*text));
        }
      }
      rule.action_type = "ignore-previous-rules";
      target = &exceptions;
    } else if (hiding.add(f)) {
      continue;
    }
    if (!target || texts.empty()) {
      out.unconverted.push_back(f.text);
      continue;
    }
    for (std::string& text : texts) {
      rule.json = std::move(text);
      target->push_back(rule);
    }
  }
  HidingRules hides = hiding.finish(out.unconverted);
  exceptions.insert(exceptions.end(), std::make_move_iterator(hides.exceptions.begin()),
                    std::make_move_iterator(hides.exceptions.end()));
  out.rules = std::move(frame_blocks);
  if (!out.rules.empty()) {
    out.rules.push_back({"ignore-previous-rules", false, kTopDocumentPass, false, true});
  }
  for (auto* group : {&blocks, &hides.ordered, &exceptions, &important}) {
    out.rules.insert(out.rules.end(), std::make_move_iterator(group->begin()),
                     std::make_move_iterator(group->end()));
  }
  return out;
}

std::string rules_json(const std::vector<ContentRule>& rules) {
  std::string out = "[";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i) out += ',';
    out += rules[i].json;
  }
  return out + "]";
}

std::vector<std::string> split_rule_lists(const std::vector<ContentRule>& rules,
                                          std::size_t limit) {
  // Each ordinary rule with the number of in-place exceptions before it.
  std::vector<std::pair<const ContentRule*, std::size_t>> ordinary;
  std::vector<const ContentRule*> in_place, exceptions, important;
  for (const ContentRule& r : rules) {
    if (r.action_type == "ignore-previous-rules") {
      (r.in_place ? in_place : exceptions).push_back(&r);
    } else if (r.important) {
      important.push_back(&r);
    } else {
      ordinary.emplace_back(&r, in_place.size());
    }
  }
  if (limit == 0) return {};
  std::size_t cap = limit - 1;  // fewer than `limit` in each list
  if (exceptions.size() + in_place.size() > cap) return {};
  std::size_t room = cap - exceptions.size() - in_place.size();
  if (room == 0 && (!ordinary.empty() || !important.empty())) return {};

  std::vector<std::string> lists;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < ordinary.size() || j < important.size() || lists.empty()) {
    std::size_t n1 = std::min(room, ordinary.size() - i);
    std::size_t n2 = std::min(room - n1, important.size() - j);
    std::string text = "[";
    auto append = [&](const ContentRule* r) {
      if (text.size() > 1) text += ',';
      text += r->json;
    };
    // An in-place exception goes in where it stood, once the list holds a rule it cancels.
    std::size_t placed = n1 ? ordinary[i].second : in_place.size();
    for (std::size_t k = 0; k < n1; ++k) {
      for (; placed < ordinary[i + k].second; ++placed) append(in_place[placed]);
      append(ordinary[i + k].first);
    }
    for (; placed < in_place.size(); ++placed) append(in_place[placed]);
    for (const ContentRule* r : exceptions) append(r);
    for (std::size_t k = 0; k < n2; ++k) append(important[j + k]);
    lists.push_back(text + "]");
    i += n1;
    j += n2;
  }
  return lists;
}

}  // namespace qm::shields::filters
