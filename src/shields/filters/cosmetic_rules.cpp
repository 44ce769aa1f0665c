// Hiding exceptions folded into the hiding rules: a site that a `#@#` exception names leaves the
// rule of that selector (an excluded site of a generic rule, or one site fewer of a specific
// one), and the `$generichide` and `$elemhide` sites get one exception each, placed so that it
// cancels only the hiding they switch off.

#include "shields/filters/cosmetic_rules.h"

#include <algorithm>
#include <string_view>

#include "shields/filters/hosts_lines.h"

namespace qm::shields::filters {
namespace {

// The site of `@@||name^$generichide` (or `$elemhide`): which switch, or "" when the filter is
// not of that form.
std::string_view hide_switch(std::string_view text, std::string& site) {
  if (!text.starts_with("@@||")) return {};
  const std::size_t dollar = text.find('$');
  if (dollar == std::string_view::npos) return {};
  std::string_view head = text.substr(4, dollar - 4);
  if (!head.ends_with('^')) return {};
  head.remove_suffix(1);
  std::string_view kind;
  std::string_view options = text.substr(dollar + 1);
  while (!options.empty()) {
    const std::size_t comma = options.find(',');
    std::string_view option = options.substr(0, comma);
    options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
    std::string_view k = option == "generichide" || option == "ghide" ? "generic"
                         : option == "elemhide" || option == "ehide"  ? "all"
                                                                      : "";
    if (k.empty() || (!kind.empty() && kind != k)) return {};
    kind = k;
  }
  if (kind.empty() || !is_plain_host_name(head) || !is_ascii(head)) return {};
  site = std::string(head);
  for (char& c : site) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return kind;
}

RuleDraft site_exception(const std::set<std::string>& sites) {
  RuleDraft out;
  out.action = RuleAction::ignore;
  out.url_filter = ".*";
  out.sites.assign(sites.begin(), sites.end());
  out.hiding_only = true;
  return out;
}

}  // namespace

bool HidingConverter::add(const ParsedFilter& f) {
  if (f.kind == FilterKind::Cosmetic) {
    hiding_.push_back(&f);
    return true;
  }
  if (f.kind == FilterKind::CosmeticException) {
    Exceptions& off = off_[f.selector];
    if (f.domains.empty()) off.everywhere = true;
    // An excluded subdomain or an entity is left out: the hiding stays there.
    for (const DomainList::Entry& e : f.domains.entries) {
      if (!e.negated && !e.entity && is_ascii(e.name)) off.sites.insert(e.name);
    }
    return true;
  }
  if (f.kind == FilterKind::Other) {
    std::string site;
    const std::string_view kind = hide_switch(f.text, site);
    if (kind.empty()) return false;
    (kind == "generic" ? generic_off_ : all_off_).insert(std::move(site));
    return true;
  }
  return false;
}

HidingDrafts HidingConverter::finish(std::vector<std::string>& unconverted) const {
  HidingDrafts out;
  static const Exceptions kNone;
  for (const ParsedFilter* f : hiding_) {
    if (f->procedural) {
      unconverted.emplace_back(f->text);
      continue;
    }
    const auto found = off_.find(f->selector);
    const Exceptions& off = found == off_.end() ? kNone : found->second;
    if (off.everywhere) continue;  // the lists switch it off everywhere
    bool readable = true;
    bool negated = false;
    std::vector<std::string> positive;
    std::set<std::string> excluded = off.sites;
    for (const DomainList::Entry& e : f->domains.entries) {
      if (!is_ascii(e.name)) readable = false;
      if (e.negated) {
        negated = true;
        if (e.entity) readable = false;  // leaving it out would hide there
        excluded.insert(e.name);
      } else if (!e.entity) {  // an entity is left out: the rule hides on fewer sites
        bool switched_off = false;
        // A site switched off on the entry or one of its subdomains: the format cannot say
        // "this site but not that subdomain", so the entry goes.
        for (const std::string& s : off.sites) {
          switched_off = switched_off || is_under(e.name, s) || is_under(s, e.name);
        }
        if (!switched_off) positive.push_back(e.name);
      }
    }
    const bool generic = !f->domains.has_positive;
    if (!readable || (negated && !generic)) {
      unconverted.emplace_back(f->text);
      continue;
    }
    RuleDraft rule;
    rule.action = RuleAction::hide;
    rule.selector = f->selector;
    rule.url_filter = ".*";
    if (!generic) {
      if (positive.empty()) {
        bool entities_only = true;
        for (const DomainList::Entry& e : f->domains.entries) entities_only &= e.entity;
        if (entities_only) unconverted.emplace_back(f->text);
        continue;
      }
      std::sort(positive.begin(), positive.end());
      positive.erase(std::unique(positive.begin(), positive.end()), positive.end());
      rule.sites = std::move(positive);
    } else if (!excluded.empty()) {
      rule.unless = true;
      rule.sites.assign(excluded.begin(), excluded.end());
    }
    if (!draft_writable(rule)) {
      unconverted.emplace_back(f->text);
      continue;
    }
    (generic ? out.generic : out.specific).push_back(std::move(rule));
  }
  if (!generic_off_.empty()) {
    RuleDraft off = site_exception(generic_off_);
    off.in_place = true;
    out.generic_off.push_back(std::move(off));
  }
  if (!all_off_.empty()) out.exceptions.push_back(site_exception(all_off_));
  return out;
}

}  // namespace qm::shields::filters
