#include "rule_evaluator.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace qm::shields::filters::testing {

namespace {

using nlohmann::json;

// "*name": the name and its subdomains; "name": the name alone.
struct Sites {
  std::unordered_set<std::string> with_subdomains, exact;
  bool empty() const { return with_subdomains.empty() && exact.empty(); }
  bool matches(const std::string& host) const {
    if (exact.count(host)) return true;
    for (std::size_t at = 0;;) {
      if (with_subdomains.count(host.substr(at))) return true;
      const std::size_t dot = host.find('.', at);
      if (dot == std::string::npos) return false;
      at = dot + 1;
    }
  }
};

Sites sites_of(const json& trigger, const char* key) {
  Sites out;
  if (!trigger.contains(key)) return out;
  for (const json& v : trigger[key]) {
    const std::string d = v.get<std::string>();
    if (d.starts_with('*')) {
      out.with_subdomains.insert(d.substr(1));
    } else {
      out.exact.insert(d);
    }
  }
  return out;
}

struct Rule {
  std::string action;
  std::string selector;
  std::string url_filter;
  bool case_sensitive = false;
  std::uint32_t types = 0;  // type_bit()s; 0: every type
  std::set<std::string> contexts, load_types;
  Sites if_domain, unless_domain;
  std::string host;                 // of a url-filter "||host^": matched without the expression
  mutable std::unique_ptr<RE2> re;  // compiled at first use
};

std::uint32_t type_bit(const std::string& name) {
  static const char* const kNames[] = {"document", "image", "style-sheet",  "script",
                                       "font",     "fetch", "websocket",    "other",
                                       "ping",     "media", "svg-document", "popup"};
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (name == kNames[i]) return 1u << i;
  }
  throw std::runtime_error("unknown resource type " + name);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

std::set<std::string> names(const json& trigger, const char* key) {
  std::set<std::string> out;
  if (trigger.contains(key)) {
    for (const json& v : trigger[key]) out.insert(v.get<std::string>());
  }
  return out;
}

// The longest run of characters every match contains, for finding the rules a URL may match.
std::string required_literal(const std::string& re, bool case_sensitive) {
  std::string best, run;
  auto end_run = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  for (std::size_t i = 0; i < re.size(); ++i) {
    char c = re[i];
    char literal = 0;
    if (c == '\\' && i + 1 < re.size()) {
      literal = re[++i];
    } else if (c == '[') {
      while (i < re.size() && re[i] != ']') i += re[i] == '\\' ? 2 : 1;
      end_run();
      if (i + 1 < re.size() && (re[i + 1] == '?' || re[i + 1] == '*' || re[i + 1] == '+')) ++i;
      continue;
    } else if (c == '(') {
      int depth = 0;
      for (; i < re.size(); ++i) {
        if (re[i] == '\\') {
          ++i;
          continue;
        }
        if (re[i] == '(') ++depth;
        if (re[i] == ')' && --depth == 0) break;
      }
      end_run();
      if (i + 1 < re.size() && (re[i + 1] == '?' || re[i + 1] == '*' || re[i + 1] == '+')) ++i;
      continue;
    } else if (std::string_view(".^$*+?)").find(c) == std::string_view::npos) {
      literal = c;
    }
    if (!literal) {
      end_run();
      continue;
    }
    const char next = i + 1 < re.size() ? re[i + 1] : 0;
    if (next == '?' || next == '*') {
      end_run();
      ++i;
      continue;
    }
    run += case_sensitive ? literal : static_cast<char>(std::tolower(literal));
    if (next == '+') {
      end_run();
      ++i;
    }
  }
  end_run();
  return best;
}

// Rules are filed under the last kMaxKey (at least kMinKey) characters of their literal.
constexpr std::size_t kMinKey = 4;
constexpr std::string_view kHostStart = "^[^:]+://+([^:/]+\\.)?";
constexpr std::string_view kSeparator = "[^a-zA-Z0-9_.%-]";

// The host of "^[^:]+://+([^:/]+\.)?host[^a-zA-Z0-9_.%-]", or "".
std::string whole_host(std::string_view filter) {
  if (!filter.starts_with(kHostStart) || !filter.ends_with(kSeparator)) return "";
  filter = filter.substr(kHostStart.size(), filter.size() - kHostStart.size() - kSeparator.size());
  std::string host;
  for (std::size_t i = 0; i < filter.size(); ++i) {
    const char c = filter[i];
    if (c == '\\' && i + 1 < filter.size() && filter[i + 1] == '.') {
      host += '.';
      ++i;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      host += c;
    } else {
      return "";
    }
  }
  return host;
}

// The URL's host when its authority is a host name alone (and perhaps a port), else "".
std::string plain_host(const std::string& url) {
  const auto start = url.find("://");
  if (start == std::string::npos) return "";
  const auto end = url.find_first_of(":/?#@", start + 3);
  if (end == std::string::npos || url[end] == '@') return "";
  if (url.find('@', start + 3) < url.find('/', start + 3)) return "";
  return url.substr(start + 3, end - start - 3);
}
constexpr std::size_t kMaxKey = 8;

// A bit per hashed first kMinKey characters of the keys: most places in a URL start no key, and
// a bit test costs far less than the map's string lookups (most of the check under the
// sanitizers).
constexpr std::size_t kStartBits = 1u << 20;
std::size_t start_bit(const char* at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < kMinKey; ++i) v = v << 8 | static_cast<unsigned char>(at[i]);
  return (v * 2654435761u) >> 12;
}

}  // namespace

struct RuleEvaluator::Data {
  std::vector<Rule> rules;
  std::unordered_map<std::string, std::vector<std::size_t>> by_literal;
  std::vector<std::size_t> always;  // rules without a literal of kMinKey chars
  std::vector<bool> key_starts = std::vector<bool>(kStartBits);
};

RuleEvaluator::RuleEvaluator(const std::string& text) : data_(std::make_unique<Data>()) {
  const json list = json::parse(text);
  if (!list.is_array()) throw std::runtime_error("not a rule list");
  data_->rules.reserve(list.size());
  for (const json& r : list) {
    Rule rule;
    const json& trigger = r.at("trigger");
    rule.action = r.at("action").at("type").get<std::string>();
    rule.selector = r["action"].value("selector", "");
    rule.url_filter = trigger.at("url-filter").get<std::string>();
    rule.case_sensitive = trigger.value("url-filter-is-case-sensitive", false);
    rule.host = whole_host(rule.url_filter);
    for (const std::string& name : names(trigger, "resource-type")) {
      rule.types |= name == "raw" ? type_bit("fetch") | type_bit("websocket") | type_bit("other")
                                  : type_bit(name);
    }
    rule.contexts = names(trigger, "load-context");
    rule.load_types = names(trigger, "load-type");
    rule.if_domain = sites_of(trigger, "if-domain");
    rule.unless_domain = sites_of(trigger, "unless-domain");
    if (!rule.if_domain.empty() && !rule.unless_domain.empty()) {
      throw std::runtime_error("if-domain with unless-domain");
    }
    const std::size_t at = data_->rules.size();
    const std::string literal = required_literal(rule.url_filter, rule.case_sensitive);
    if (literal.size() >= kMinKey) {
      const std::size_t n = std::min(literal.size(), kMaxKey);
      const std::string key = lower(literal.substr(literal.size() - n));
      data_->key_starts[start_bit(key.data())] = true;
      data_->by_literal[key].push_back(at);
    } else {
      data_->always.push_back(at);
    }
    data_->rules.push_back(std::move(rule));
  }
}

RuleEvaluator::~RuleEvaluator() = default;

std::size_t RuleEvaluator::size() const {
  return data_->rules.size();
}

Verdict RuleEvaluator::check(const Load& load) const {
  std::vector<std::size_t> found_rules;
  const std::string url = lower(load.url);
  std::string key;
  for (std::size_t i = 0; i + kMinKey <= url.size(); ++i) {
    if (!data_->key_starts[start_bit(url.data() + i)]) continue;
    for (std::size_t n = kMinKey; n <= kMaxKey && i + n <= url.size(); ++n) {
      key.assign(url, i, n);
      const auto found = data_->by_literal.find(key);
      if (found != data_->by_literal.end()) {
        found_rules.insert(found_rules.end(), found->second.begin(), found->second.end());
      }
    }
  }
  std::sort(found_rules.begin(), found_rules.end());
  found_rules.erase(std::unique(found_rules.begin(), found_rules.end()), found_rules.end());
  // Both lists in rule order, walked together.
  std::vector<std::size_t> candidates(found_rules.size() + data_->always.size());
  std::merge(found_rules.begin(), found_rules.end(), data_->always.begin(), data_->always.end(),
             candidates.begin());

  const std::uint32_t type = type_bit(load.type);
  const std::string host = plain_host(url);
  Verdict out;
  std::set<std::string> hidden;
  for (std::size_t index : candidates) {
    const Rule& r = data_->rules[index];
    if (r.types && !(r.types & type)) continue;
    if (!r.contexts.empty() && !r.contexts.count(load.top_frame ? "top-frame" : "child-frame")) {
      continue;
    }
    if (!r.load_types.empty() &&
        !r.load_types.count(load.third_party ? "third-party" : "first-party")) {
      continue;
    }
    if (!r.if_domain.empty() && !r.if_domain.matches(load.page_host)) continue;
    if (!r.unless_domain.empty() && r.unless_domain.matches(load.page_host)) continue;
    if (!r.host.empty() && !host.empty()) {
      if (host != r.host && !(host.size() > r.host.size() && host.ends_with(r.host) &&
                              host[host.size() - r.host.size() - 1] == '.')) {
        continue;
      }
    } else if (r.url_filter != ".*") {
      if (!r.re) {
        RE2::Options options;
        options.set_case_sensitive(r.case_sensitive);
        options.set_log_errors(false);
        r.re = std::make_unique<RE2>(r.url_filter, options);
        if (!r.re->ok()) throw std::runtime_error("bad url-filter " + r.url_filter);
      }
      if (!RE2::PartialMatch(load.url, *r.re)) continue;
    }
    if (r.action == "block") {
      out.blocked = true;
    } else if (r.action == "ignore-previous-rules") {
      out.blocked = false;
      hidden.clear();
    } else if (r.action == "css-display-none") {
      hidden.insert(r.selector);
    }
  }
  out.hidden.assign(hidden.begin(), hidden.end());
  return out;
}

}  // namespace qm::shields::filters::testing
