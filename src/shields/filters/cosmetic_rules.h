#pragma once

// Element hiding as content-blocker rules, with the lists' hiding exceptions (`#@#`,
// `$generichide`, `$elemhide`) folded in. Internal to the conversion.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "shields/filters/content_rules.h"
#include "shields/filters/parsed_filter.h"
#include "shields/filters/rule_drafts.h"

namespace qm::shields::filters {

// The hiding rules in force order: generic ones (no sites, or only excluded sites), then the
// exception for the `$generichide` sites, which cancels only those, then the site-specific ones.
// `exceptions` (the `$elemhide` sites) cancel all hiding and go with the other exceptions.
struct HidingDrafts {
  std::vector<RuleDraft> generic;
  std::vector<RuleDraft> generic_off;  // in place
  std::vector<RuleDraft> specific;
  std::vector<RuleDraft> exceptions;
};

class HidingConverter {
 public:
  // Takes a hiding filter, a hiding exception or a `$generichide` / `$elemhide` exception;
  // false for any other filter.
  bool add(const ParsedFilter& f);
  // The rules, and in `unconverted` the texts of what the format cannot say.
  HidingDrafts finish(std::vector<std::string>& unconverted) const;

 private:
  struct Exceptions {
    bool everywhere = false;
    std::set<std::string> sites;
  };
  std::vector<const ParsedFilter*> hiding_;
  std::map<std::string, Exceptions> off_;  // by selector
  std::set<std::string> generic_off_;
  std::set<std::string> all_off_;
};

}  // namespace qm::shields::filters
