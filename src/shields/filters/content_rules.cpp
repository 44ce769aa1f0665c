// Filters as WebKit content-blocker rules. A filter becomes rules only where the rule format can
// say exactly what it means (or less, never more); the rest is returned apart.

#include "shields/filters/content_rules.h"

#include <re2/re2.h>

#include <array>
#include <optional>
#include <unordered_set>

#include "shields/filters/cosmetic_rules.h"
#include "shields/filters/filter_engine.h"
#include "shields/filters/hosts_lines.h"
#include "shields/filters/parsed_filter.h"
#include "shields/filters/request.h"
#include "shields/filters/rule_drafts.h"

namespace qm::shields::filters {
namespace {

constexpr const char* kSeparatorClass = "[^a-zA-Z0-9_.%-]";
constexpr const char* kHostStart = "^[^:]+://+([^:/]+\\.)?";

std::uint16_t webkit_type(RequestType type) {
  switch (type) {
    case RequestType::Stylesheet:
      return kStyleSheet;
    case RequestType::Script:
      return kScript;
    case RequestType::Image:
      return kImage;
    case RequestType::Font:
      return kFont;
    case RequestType::Media:
      return kMedia;
    case RequestType::Ping:
      return kPing;
    case RequestType::Xhr:
      return kFetch;
    case RequestType::Websocket:
      return kWebsocket;
    case RequestType::Document:
    case RequestType::Subdocument:
      return kDocument;
    default:
      return kOther;
  }
}

// WebKit's "raw": requests, web sockets and other loads.
constexpr std::uint16_t kRawTypes = type_bit(RequestType::Object) | type_bit(RequestType::Xhr) |
                                    type_bit(RequestType::Websocket) | type_bit(RequestType::Other);

// The types other than documents, as rule resource types: "raw" when the filter takes all of
// raw's kinds, else those it takes.
std::uint16_t resource_types(std::uint16_t mask, bool with_svg) {
  std::uint16_t out = 0;
  const bool raw = (mask & kRawTypes) == kRawTypes;
  for (int t = 0; t < kRequestTypeCount; ++t) {
    auto type = static_cast<RequestType>(t);
    if (type == RequestType::Document || type == RequestType::Subdocument) continue;
    if (!(mask & (1u << t))) continue;
    out |= raw && (kRawTypes & (1u << t)) ? static_cast<std::uint16_t>(kRaw) : webkit_type(type);
  }
  if (with_svg) out |= kSvgDocument;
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

// Whether a pattern is a host name alone ("||name^"): every URL the web view checks has a path
// after its host (at least "/") or a port, so its final "^" is never the URL's end.
bool host_only(const ParsedFilter& f, std::string_view body) {
  if (!f.host_anchor || body.empty()) return false;
  for (char c : body) {
    const bool name = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                      (c >= 'A' && c <= 'Z');
    if (!name) return false;
  }
  return true;
}

// The url-filter expressions of a plain pattern: two when a final "^" may also be the end.
std::vector<std::string> url_filters(const ParsedFilter& f, bool merge) {
  static constexpr std::string_view kSeparator = kSeparatorClass;
  static constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> t{};
    for (char c : std::string_view(".+?$(){}[]|\\")) t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  const std::string_view head = f.host_anchor ? kHostStart : f.left_anchor ? "^" : "";
  std::string_view p = f.pattern;
  const bool final_separator = !p.empty() && p.back() == '^' && !f.right_anchor;
  if (final_separator) p.remove_suffix(1);
  // Head and body written once, into the first expression.
  std::string first;
  first.reserve(head.size() + p.size() * 2 + kSeparator.size() + 8);
  first += head;
  for (char c : p) {
    if (c == '*') {
      first += ".*";
    } else if (c == '^') {
      first += kSeparator;
    } else if (kSpecial[static_cast<unsigned char>(c)]) {
      first += '\\';
      first += c;
    } else {
      first += c;
    }
  }
  std::vector<std::string> out;
  if (first.empty() && !f.right_anchor && !final_separator) {
    out.emplace_back(".*");
    return out;
  }
  if (!final_separator) {
    if (f.right_anchor) first += '$';
    out.push_back(std::move(first));
    return out;
  }
  if (merge && host_only(f, p)) {
    first += kSeparator;
    out.push_back(std::move(first));
    return out;
  }
  out.reserve(2);
  std::string end = first + "$";
  first += kSeparator;
  out.push_back(std::move(first));
  out.push_back(std::move(end));
  return out;
}

// The host a "||name" pattern starts at when a separator follows it, and whether the pattern is
// the name alone with its final "^" (a url-filter of one expression then).
void on_host(const ParsedFilter& f, RuleDraft& out) {
  if (!f.host_anchor) return;
  std::string_view p = f.pattern;
  std::size_t n = 0;
  while (n < p.size() && ((p[n] >= 'a' && p[n] <= 'z') || (p[n] >= '0' && p[n] <= '9') ||
                          p[n] == '.' || p[n] == '-')) {
    ++n;
  }
  if (n == 0 || n == p.size() || p[n] == '*' || p[n] == '_' || p[n] == '%' ||
      (p[n] >= 'A' && p[n] <= 'Z')) {
    return;
  }
  out.host = std::string(p.substr(0, n));
  out.whole_host = p.size() == n + 1 && p[n] == '^' && !f.right_anchor;
}

// Sites as "if-domain" or "unless-domain"; false when the format cannot say it (both signs,
// names that are not ASCII, an excluded entity). A site entity ("name.*") is left out: the
// filter applies on its other sites only.
bool add_domains(const DomainList& list, RuleDraft& rule) {
  if (list.empty()) return true;
  std::vector<std::string> positive, negative;
  for (const DomainList::Entry& e : list.entries) {
    if (!is_ascii(e.name) || (e.entity && e.negated)) return false;
    if (e.entity) continue;
    (e.negated ? negative : positive).push_back(e.name);
  }
  if (!positive.empty() && !negative.empty()) return false;
  if (list.has_positive && positive.empty()) return false;
  rule.unless = !negative.empty();
  rule.sites = rule.unless ? std::move(negative) : std::move(positive);
  return true;
}

// With `merge_frames`, frames go with the other types as "document" of any frame: the rule must
// come before the top-document pass (kTopDocumentPass), which takes the top document back out.
std::optional<std::vector<RuleDraft>> network_triggers(const ParsedFilter& f, bool merge_frames,
                                                       bool merge) {
  if (!f.to.empty() || !f.denyallow.empty() || f.methods || f.strict_first || f.strict_third) {
    return std::nullopt;
  }
  std::vector<std::string> filters;
  if (f.regex) {
    if (!webkit_regex(f.regex->pattern())) return std::nullopt;
    filters.push_back(f.regex->pattern());
  } else {
    if (!is_ascii(f.pattern)) return std::nullopt;
    filters = url_filters(f, merge);
  }
  RuleDraft base;
  if (!f.regex) on_host(f, base);
  base.case_sensitive = f.match_case;
  base.load_type = f.party == 1 ? 1 : f.party == 2 ? 2 : 0;
  if (!add_domains(f.domains, base)) return std::nullopt;

  // Type groups: other types; frames; the top document. A filter without type options reaches
  // frames but never the top document.
  struct Shape {
    std::uint16_t types;
    std::uint8_t context;
  };
  std::array<Shape, 2> shapes{};
  std::size_t shape_count = 0;
  const bool doc = f.types & type_bit(RequestType::Document);
  const bool sub = f.types & type_bit(RequestType::Subdocument);
  std::uint16_t rest = resource_types(f.types, !f.types_explicit);
  const bool merged = merge_frames && sub && !doc;
  if (merged) rest |= kDocument;
  if (rest) shapes[shape_count++] = {rest, 0};
  if (!merged && (doc || sub)) {
    shapes[shape_count++] = {kDocument, static_cast<std::uint8_t>(!doc ? 2 : !sub ? 1 : 0)};
  }
  std::vector<RuleDraft> out;
  out.reserve(filters.size() * shape_count);
  // The base and each filter moved at their last use.
  for (std::size_t n = 0; n < filters.size(); ++n) {
    for (std::size_t k = 0; k < shape_count; ++k) {
      const bool last_shape = k + 1 == shape_count;
      out.push_back(n + 1 == filters.size() && last_shape ? std::move(base) : base);
      out.back().types = shapes[k].types;
      out.back().context = shapes[k].context;
      out.back().url_filter = last_shape ? std::move(filters[n]) : filters[n];
    }
  }
  return out;
}

// A page-wide exception as a trigger on the top document's site: only `||name^`, which the
// rule format says exactly ("*name": the name and its subdomains).
std::optional<RuleDraft> page_trigger(const ParsedFilter& f) {
  if (f.regex || !f.host_anchor || f.right_anchor || !f.domains.empty() || !f.to.empty() ||
      !f.denyallow.empty() || f.methods || f.party || f.strict_first || f.strict_third ||
      !f.pattern.ends_with('^')) {
    return std::nullopt;
  }
  std::string_view name = f.pattern;
  name.remove_suffix(1);
  if (!is_plain_host_name(name)) return std::nullopt;
  RuleDraft out;
  out.url_filter = ".*";
  out.sites = {std::string(name)};
  return out;
}

// Writes a group's drafts, merged unless `merge` is off.
void write_group(std::vector<RuleDraft>& drafts, bool merge, std::vector<ContentRule>& out) {
  if (merge) merge_drafts(drafts);
  for (const RuleDraft& d : drafts) append_rule(d, out);
}

}  // namespace

Conversion convert_to_content_rules(const FilterSet& set) {
  return convert_to_content_rules(set, FramePass::merged, Merge::on);
}

Conversion convert_to_content_rules(const FilterSet& set, FramePass frames) {
  return convert_to_content_rules(set, frames, Merge::on);
}

Conversion convert_to_content_rules(const FilterSet& set, FramePass frames, Merge merging) {
  Conversion out;
  if (!set.debug()) return out;
  out.ok = true;
  const bool merge = merging == Merge::on;
  std::unordered_set<std::uint64_t> cancelled;
  for (const ParsedFilter& f : set.filters_) {
    if (f.badfilter) cancelled.insert(f.badfilter_key);
  }
  // Blocks of frames merged with their other types, then the pass, then the other blocks.
  std::vector<RuleDraft> frame_blocks, blocks, exceptions, important;
  HidingConverter hiding;
  for (const ParsedFilter& f : set.filters_) {
    if (f.badfilter || ((f.kind == FilterKind::Block || f.kind == FilterKind::Exception) &&
                        cancelled.count(f.badfilter_key))) {
      continue;
    }
    std::vector<RuleDraft> drafts;
    std::vector<RuleDraft>* target = nullptr;
    if (f.kind == FilterKind::Block && (f.effect == Effect::None || f.effect == Effect::Redirect)) {
      // A redirect cannot be served by a rule; blocking is what remains of it.
      const bool merge_frames = frames == FramePass::merged && !f.important &&
                                (f.types & type_bit(RequestType::Subdocument)) &&
                                !(f.types & type_bit(RequestType::Document));
      drafts = network_triggers(f, merge_frames, merge).value_or(std::vector<RuleDraft>());
      for (RuleDraft& d : drafts) d.important = f.important;
      target = f.important ? &important : merge_frames ? &frame_blocks : &blocks;
    } else if (f.kind == FilterKind::Exception && f.effect == Effect::None) {
      drafts = network_triggers(f, false, merge).value_or(std::vector<RuleDraft>());
      if (is_page_exception(f.kind, f.effect, f.types)) {
        if (auto page = page_trigger(f)) drafts.push_back(std::move(*page));
      }
      for (RuleDraft& d : drafts) d.action = RuleAction::ignore;
      target = &exceptions;
    } else if (hiding.add(f)) {
      continue;
    }
    if (!target || drafts.empty() || !draft_writable(drafts.front())) {
      out.unconverted.emplace_back(f.text);
      continue;
    }
    target->insert(target->end(), std::make_move_iterator(drafts.begin()),
                   std::make_move_iterator(drafts.end()));
  }
  HidingDrafts hides = hiding.finish(out.unconverted);
  exceptions.insert(exceptions.end(), std::make_move_iterator(hides.exceptions.begin()),
                    std::make_move_iterator(hides.exceptions.end()));
  // At most one rule a draft, and the pass.
  out.rules.reserve(frame_blocks.size() + blocks.size() + hides.generic.size() +
                    hides.generic_off.size() + hides.specific.size() + exceptions.size() +
                    important.size() + 1);
  write_group(frame_blocks, merge, out.rules);
  if (!out.rules.empty()) {
    out.rules.push_back({"ignore-previous-rules", false, kTopDocumentPass, false, true});
  }
  write_group(blocks, merge, out.rules);
  write_group(hides.generic, merge, out.rules);
  for (const RuleDraft& d : hides.generic_off) append_rule(d, out.rules);
  write_group(hides.specific, merge, out.rules);
  write_group(exceptions, merge, out.rules);
  write_group(important, merge, out.rules);
  return out;
}

std::string rules_json(const std::vector<ContentRule>& rules) {
  std::size_t size = 2;
  for (const ContentRule& r : rules) size += r.json.size() + 1;
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i) out += ',';
    out += rules[i].json;
  }
  out += ']';
  return out;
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
