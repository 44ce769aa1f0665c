// One line of a filter list. Nothing here throws: a line the engine cannot read exactly is
// classified Unsupported and left out, so that no filter is ever applied wider than written.

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shields/filters/parsed_filter.h"
#include "shields/filters/request.h"
#include "util/byte_set.h"
#include "util/text.h"

namespace qm::shields::filters {
namespace {

constexpr std::uint16_t bit(RequestType type) {
  return static_cast<std::uint16_t>(1u << static_cast<unsigned>(type));
}
constexpr std::uint16_t kAllTypes = (1u << kRequestTypeCount) - 1;
// A filter without type options never applies to the top-level document.
constexpr std::uint16_t kDefaultTypes = kAllTypes & ~bit(RequestType::Document);

constexpr std::uint64_t kFnvBasis = 1469598103934665603ull;
std::uint64_t fnv(std::uint64_t h, std::string_view bytes) {
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Options whose effect lies outside request matching (headers, pop-ups, cosmetic switches...).
bool is_other_effect_option(std::string_view name) {
  static constexpr std::array<std::string_view, 25> kNames{
      "csp",     "header",       "permissions",   "popup",       "popunder",
      "urlskip", "uritransform", "urltransform",  "replace",     "rewrite",
      "cname",   "ipaddress",    "inline-script", "inline-font", "empty",
      "mp4",     "genericblock", "elemhide",      "ehide",       "generichide",
      "ghide",   "specifichide", "shide",         "webrtc",      "responseheader"};
  for (std::string_view known : kNames) {
    if (name == known) return true;
  }
  return false;
}

// Procedural and action operators: a stylesheet cannot express them (":has()" it can).
bool is_procedural_selector(std::string_view selector) {
  static constexpr std::array<std::string_view, 23> kOperators{
      ":has-text(",        ":-abp-",
      ":xpath(",           ":upward(",
      ":remove(",          ":style(",
      ":matches-css",      ":min-text-length(",
      ":watch-attr(",      ":others(",
      ":matches-path(",    ":matches-attr(",
      ":matches-prop(",    ":matches-media(",
      ":remove-attr(",     ":remove-class(",
      ":spath(",           ":if(",
      ":if-not(",          ":nth-ancestor(",
      ":contains(",        ":shadow(",
      ":matches-property("};
  for (std::string_view op : kOperators) {
    if (selector.find(op) != std::string_view::npos) return true;
  }
  return selector.find_first_of("{}") != std::string_view::npos;
}

// "a.com|~b.com|name.*" (or "," for cosmetic prefixes). False for regular-expression entries.
bool parse_domains(std::string_view text, char separator, DomainList& out) {
  while (!text.empty()) {
    std::size_t end = text.find(separator);
    std::string_view item = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (item.empty()) continue;
    DomainList::Entry entry;
    if (item.front() == '~') {
      entry.negated = true;
      item.remove_prefix(1);
    }
    if (item.empty() || item.front() == '/') return false;
    if (item.ends_with(".*")) {
      entry.entity = true;
      item.remove_suffix(2);
    }
    static constexpr util::ByteSet kNoSiteName("/*|$^ ");
    if (item.empty() || kNoSiteName.any_in(item)) return false;
    entry.name = util::ascii_lower(item);
    if (!entry.negated) out.has_positive = true;
    out.entries.push_back(std::move(entry));
  }
  return !out.entries.empty();
}

// Index just past a JavaScript-style regular expression literal that starts at `text[0]` ("/"),
// or npos when the text holds no closing slash.
std::size_t regex_literal_end(std::string_view text) {
  bool in_class = false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (in_class) {
      if (c == ']') in_class = false;
    } else if (c == '[') {
      in_class = true;
    } else if (c == '/') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

bool is_option_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '~' ||
         c == '_';
}

// Where the options begin ("$"), or npos: after a leading /regex/, else the last "$" that
// starts an option name (a "$" inside a pattern, as in "/$web/", is part of the pattern).
std::size_t find_options(std::string_view body) {
  if (body.starts_with('/')) {
    std::size_t end = regex_literal_end(body);
    if (end != std::string_view::npos && end > 2) {
      if (end == body.size()) return std::string_view::npos;
      if (body[end] == '$') return end;
    }
  }
  for (std::size_t i = body.rfind('$'); i != std::string_view::npos && i > 0;
       i = body.rfind('$', i - 1)) {
    if (i + 1 < body.size() && is_option_start(body[i + 1])) return i;
  }
  if (body.size() > 1 && body[0] == '$' && is_option_start(body[1])) return 0;
  return std::string_view::npos;
}

// Splits at "," but keeps "/regex/" values (which may hold commas) whole.
std::vector<std::string_view> split_options(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i <= text.size()) {
    if (i == text.size() || text[i] == ',') {
      out.push_back(text.substr(start, i - start));
      start = ++i;
      continue;
    }
    if (text[i] == '=') {
      std::size_t v = i + 1;
      if (v < text.size() && text[v] == '~') ++v;
      if (v < text.size() && text[v] == '/') {
        std::size_t end = regex_literal_end(text.substr(v));
        if (end != std::string_view::npos) {
          i = v + end;
          continue;
        }
      }
    }
    ++i;
  }
  return out;
}

std::shared_ptr<const re2::RE2> compile(std::string_view pattern, bool case_sensitive) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(case_sensitive);
  auto re = std::make_shared<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re->ok()) return nullptr;
  return re;
}

// `removeparam` values: "" (every parameter), "name", "~name", "/re/flags", "~/re/flags".
bool parse_removeparam(std::string_view value, ParsedFilter& out) {
  out.removeparam = std::string(value);
  if (value.starts_with('~')) {
    out.removeparam_negated = true;
    value.remove_prefix(1);
    if (value.empty()) return false;
  }
  if (value.size() >= 2 && value.front() == '/') {
    std::size_t end = value.rfind('/');
    if (end == 0) return false;
    std::string_view flags = value.substr(end + 1);
    if (flags != "" && flags != "i") return false;
    out.removeparam_regex = compile(value.substr(1, end - 1), flags != "i");
    return out.removeparam_regex != nullptr;
  }
  return true;
}

bool parse_redirect(std::string_view value, ParsedFilter& out) {
  std::size_t colon = value.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view priority = value.substr(colon + 1);
    bool negative = priority.starts_with('-');
    if (negative) priority.remove_prefix(1);
    int n = 0;
    if (priority.empty() || priority.size() > 4) return false;
    for (char c : priority) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    out.redirect_priority = negative ? -n : n;
    value = value.substr(0, colon);
  }
  out.redirect = std::string(value);
  return true;
}

bool parse_methods(std::string_view value, ParsedFilter& out) {
  static constexpr std::array<std::string_view, 8> kNames{"get",  "post",    "put",   "delete",
                                                          "head", "options", "patch", "connect"};
  std::uint16_t positive = 0;
  std::uint16_t negative = 0;
  while (!value.empty()) {
    std::size_t end = value.find('|');
    std::string_view item = value.substr(0, end);
    value = end == std::string_view::npos ? std::string_view() : value.substr(end + 1);
    bool negated = item.starts_with('~');
    if (negated) item.remove_prefix(1);
    std::size_t index = kNames.size();
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (util::ascii_iequals(kNames[i], item)) index = i;
    }
    if (index == kNames.size()) return false;
    (negated ? negative : positive) |= static_cast<std::uint16_t>(1u << index);
  }
  if (positive == 0 && negative == 0) return false;
  // Method::Other is the last bit: only a negated list admits methods it does not name.
  constexpr std::uint16_t kAll = (1u << 9) - 1;
  out.methods = positive ? static_cast<std::uint16_t>(positive & ~negative)
                         : static_cast<std::uint16_t>(kAll & ~negative);
  return true;
}

struct OptionState {
  std::uint16_t positive_types = 0;
  std::uint16_t negative_types = 0;
  bool other = false;
  bool redirect = false;
  bool removeparam = false;
};

// False for an option the engine does not know or a value it cannot read.
bool apply_option(std::string_view option, bool exception, ParsedFilter& out, OptionState& st) {
  std::string_view name = option;
  std::optional<std::string_view> value;
  if (std::size_t eq = option.find('='); eq != std::string_view::npos) {
    name = option.substr(0, eq);
    value = option.substr(eq + 1);
  }
  if (name.find_first_not_of('_') == std::string_view::npos) return !value;  // a no-op
  std::string lower = util::ascii_lower(name);
  bool negated = lower.starts_with('~');
  std::string_view key = negated ? std::string_view(lower).substr(1) : std::string_view(lower);

  if (!value) {
    std::optional<RequestType> type = request_type_from_name(key);
    if (!type && key == "object-subrequest") type = RequestType::Object;
    if (type) {
      (negated ? st.negative_types : st.positive_types) |= bit(*type);
      return true;
    }
    if (key == "all" && !negated) {
      st.positive_types = kAllTypes;
      return true;
    }
    if (key == "third-party" || key == "3p" || key == "first-party" || key == "1p") {
      bool third = (key == "third-party" || key == "3p") != negated;
      out.party |= third ? 2 : 1;
      return true;
    }
    if (negated) return false;
    if (key == "strict1p" || key == "strict-first-party") return out.strict_first = true;
    if (key == "strict3p" || key == "strict-third-party") return out.strict_third = true;
    if (key == "match-case") return out.match_case = true;
    if (key == "important") return out.important = true;
    if (key == "badfilter") return out.badfilter = true;
  }
  if (negated) return false;
  if (is_other_effect_option(key)) return st.other = true;
  if (key == "reason") return true;
  if (key == "domain" || key == "from") return value && parse_domains(*value, '|', out.domains);
  if (key == "to") return value && parse_domains(*value, '|', out.to);
  if (key == "denyallow") return value && parse_domains(*value, '|', out.denyallow);
  if (key == "method") return value && parse_methods(*value, out);
  if (key == "redirect" || key == "redirect-rule") {
    if (st.redirect || st.removeparam) return false;
    st.redirect = true;
    out.effect = key == "redirect" && !exception ? Effect::Redirect : Effect::RedirectRule;
    if (!value) return exception;  // an exception without a name cancels every redirect
    return !value->empty() && parse_redirect(*value, out);
  }
  if (key == "removeparam" || key == "queryprune") {
    if (st.redirect || st.removeparam) return false;
    st.removeparam = true;
    out.effect = Effect::RemoveParam;
    // "removeparam=" names nothing: it must not read as the bare form, which removes all.
    if (value && value->empty()) return false;
    return parse_removeparam(value.value_or(std::string_view()), out);
  }
  return false;
}

LineKind parse_cosmetic(std::string_view line, std::size_t at, std::string_view sep,
                        ParsedFilter& out) {
  std::string_view prefix = line.substr(0, at);
  std::string_view body = line.substr(at + sep.size());
  bool exception = sep.find('@') != std::string_view::npos;
  if (trim(body).empty()) return LineKind::Unsupported;
  if (!prefix.empty() && prefix != "*" && !parse_domains(prefix, ',', out.domains)) {
    return LineKind::Unsupported;
  }
  out.selector = std::string(trim(body));
  if (sep.find('%') != std::string_view::npos || sep.find('$') != std::string_view::npos ||
      body.starts_with("+js(")) {
    out.kind = FilterKind::Scriptlet;
  } else if (body.starts_with('^') || sep.starts_with('$')) {
    out.kind = FilterKind::Html;
  } else {
    out.kind = exception ? FilterKind::CosmeticException : FilterKind::Cosmetic;
    out.procedural = sep.find('?') != std::string_view::npos || is_procedural_selector(body);
  }
  return LineKind::Cosmetic;
}

// The cosmetic separator at `line[at]`, if one starts there.
std::string_view cosmetic_separator(std::string_view line, std::size_t at) {
  static constexpr std::array<std::string_view, 10> kSeparators{
      "#@?#", "#@$#", "#@%#", "#@#", "#?#", "#$#", "#%#", "##", "$@$", "$$"};
  static constexpr util::ByteSet kSecond("@?$%#");
  std::string_view rest = line.substr(at);
  // Every separator starts with "#" or "$" and one of these: most places are passed at once.
  if (rest.size() < 2 || !kSecond.has(rest[1])) return {};
  for (std::string_view sep : kSeparators) {
    if (rest.starts_with(sep)) return sep;
  }
  return {};
}

LineKind parse_network(std::string_view line, std::uint8_t permission, ParsedFilter& out) {
  bool exception = line.starts_with("@@");
  std::string_view body = exception ? line.substr(2) : line;
  out.kind = exception ? FilterKind::Exception : FilterKind::Block;
  out.permission = permission;

  std::size_t dollar = find_options(body);
  std::string_view head = body.substr(0, dollar);
  std::vector<std::string_view> options;
  if (dollar != std::string_view::npos) options = split_options(body.substr(dollar + 1));

  OptionState st;
  // The key of the line without its `badfilter` option: its pattern and the set of its other
  // options, in any order and with names in any case.
  thread_local std::vector<std::uint64_t> option_keys;
  option_keys.clear();
  for (std::string_view option : options) {
    if (option.empty() || !apply_option(option, exception, out, st)) return LineKind::Unsupported;
    if (util::ascii_iequals(option, "badfilter")) continue;
    const std::size_t eq = std::min(option.find('='), option.size());
    std::uint64_t h = kFnvBasis;
    for (char c : option.substr(0, eq)) {
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
      h = fnv(h, std::string_view(&lower, 1));
    }
    option_keys.push_back(fnv(h, option.substr(eq)));
  }
  std::sort(option_keys.begin(), option_keys.end());
  option_keys.erase(std::unique(option_keys.begin(), option_keys.end()), option_keys.end());
  std::uint64_t key = fnv(fnv(kFnvBasis, exception ? "@@" : ""), head);
  for (std::uint64_t h : option_keys) {
    key = (key ^ h) * 0x9e3779b97f4a7c15ull;
    key ^= key >> 29;
  }
  out.badfilter_key = key;
  if (st.other) {
    out.kind = FilterKind::Other;
    return LineKind::Other;
  }
  static constexpr util::ByteSet kBlanks(" \t");
  if (kBlanks.any_in(head)) return LineKind::Unsupported;

  std::uint16_t base = out.effect == Effect::RemoveParam ? kAllTypes : kDefaultTypes;
  out.types_explicit = st.positive_types || st.negative_types;
  if (st.positive_types) {
    out.types = st.positive_types & ~st.negative_types;
  } else {
    out.types = base & ~st.negative_types;
  }
  if (out.party == 3) return LineKind::Unsupported;  // both parties: the filter could not apply

  if (head.size() > 2 && head.front() == '/' && regex_literal_end(head) == head.size()) {
    out.regex = compile(head.substr(1, head.size() - 2), out.match_case);
    // RE2 refuses what needs backtracking (lookarounds, back-references): drop the filter.
    return out.regex ? LineKind::Network : LineKind::Unsupported;
  }
  std::string_view pattern = head;
  if (pattern.starts_with("||")) {
    out.host_anchor = true;
    pattern.remove_prefix(2);
    if (pattern.empty()) return LineKind::Unsupported;
  } else if (pattern.starts_with('|')) {
    out.left_anchor = true;
    pattern.remove_prefix(1);
  }
  if (pattern.ends_with('|')) {
    out.right_anchor = true;
    pattern.remove_suffix(1);
  }
  if (pattern.find('|') != std::string_view::npos) return LineKind::Unsupported;
  while (pattern.starts_with('*')) {
    pattern.remove_prefix(1);
    out.left_anchor = false;
    out.host_anchor = false;
  }
  while (pattern.ends_with('*')) {
    pattern.remove_suffix(1);
    out.right_anchor = false;
  }
  out.pattern = out.match_case ? std::string(pattern) : util::ascii_lower(pattern);
  return LineKind::Network;
}

}  // namespace

LineKind parse_filter_line(std::string_view line, std::uint8_t permission, ParsedFilter& out) {
  line = trim(line);
  if (line.empty() || line.front() == '!' || (line.front() == '[' && line.back() == ']')) {
    return LineKind::Comment;
  }
  // "#" opens a comment unless a cosmetic separator starts there ("##.ad", "#@#.ad").
  if (line.front() == '#' && cosmetic_separator(line, 0).empty()) return LineKind::Comment;

  static constexpr util::ByteSet kNetworkOnly("/|^$?=&@");
  // The next "#" or "$", each found by the library's vector search: most lines hold neither.
  std::size_t hash = line.find('#'), dollar = line.find('$');
  for (std::size_t at = std::min(hash, dollar); at != std::string_view::npos;
       at = std::min(hash, dollar)) {
    if (at == hash) hash = line.find('#', at + 1);
    if (at == dollar) dollar = line.find('$', at + 1);
    std::string_view sep = cosmetic_separator(line, at);
    if (sep.empty()) continue;
    std::string_view prefix = line.substr(0, at);
    if (kNetworkOnly.any_in(prefix)) break;
    return parse_cosmetic(line, at, sep, out);
  }
  return parse_network(line, permission, out);
}

}  // namespace qm::shields::filters
