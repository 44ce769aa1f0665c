// One line of a filter list. Nothing here throws: a line the engine cannot read exactly is
// classified Unsupported and left out, so that no filter is ever applied wider than written.

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstring>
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

constexpr std::uint16_t kAllTypes = (1u << kRequestTypeCount) - 1;
// A filter without type options never applies to the top-level document.
constexpr std::uint16_t kDefaultTypes = kAllTypes & ~type_bit(RequestType::Document);

// Eight bytes a step: every network line of a list is hashed once for its `$badfilter` key.
constexpr std::uint64_t kHashBasis = 1469598103934665603ull;
std::uint64_t hash_bytes(std::uint64_t h, std::string_view bytes) {
  constexpr std::uint64_t kMul = 0x9e3779b97f4a7c15ull;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 32;
  }
  std::uint64_t w = 0;
  if (i < bytes.size()) std::memcpy(&w, bytes.data() + i, bytes.size() - i);
  h = (h ^ w ^ (static_cast<std::uint64_t>(bytes.size()) << 56)) * kMul;
  return h ^ (h >> 29);
}

// ASCII lower case, eight bytes a step: the patterns of a list are most of its bytes.
void lower_in_place(char* text, std::size_t size) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text + i, 8);
    // Per byte, without carries between bytes: the high bit marks "A" to "Z".
    const std::uint64_t low7 = w & ~kHigh;
    const std::uint64_t from_a = low7 + (0x80 - 'A') * kOnes;
    const std::uint64_t past_z = low7 + (0x80 - 'Z' - 1) * kOnes;
    const std::uint64_t upper = from_a & ~past_z & ~w & kHigh;
    w |= upper >> 2;
    std::memcpy(text + i, &w, 8);
  }
  for (; i < size; ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + ('a' - 'A'));
  }
}

// One load a byte: the scans over cosmetic lines' site lists are most of their parse.
class ByteTable {
 public:
  constexpr explicit ByteTable(std::string_view bytes) {
    for (char c : bytes) has_[static_cast<unsigned char>(c)] = true;
  }
  bool any_in(std::string_view text) const {
    for (char c : text) {
      if (has_[static_cast<unsigned char>(c)]) return true;
    }
    return false;
  }

 private:
  std::array<bool, 256> has_{};
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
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
  // Every operator starts with ":": only the places of a ":" are compared.
  for (std::size_t at = selector.find(':'); at != std::string_view::npos;
       at = selector.find(':', at + 1)) {
    const std::string_view rest = selector.substr(at);
    for (std::string_view op : kOperators) {
      if (rest.starts_with(op)) return true;
    }
  }
  return selector.find('{') != std::string_view::npos ||
         selector.find('}') != std::string_view::npos;
}

// "a.com|~b.com|name.*" (or "," for cosmetic prefixes). False for regular-expression entries.
// Without `out` the list is only read, as a set without debug data needs for cosmetic prefixes.
bool parse_domains(std::string_view text, char separator, DomainList* out) {
  bool any = false;
  while (!text.empty()) {
    std::size_t end = text.find(separator);
    std::string_view item = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (item.empty()) continue;
    const bool negated = item.front() == '~';
    if (negated) item.remove_prefix(1);
    if (item.empty() || item.front() == '/') return false;
    const bool entity = item.ends_with(".*");
    if (entity) item.remove_suffix(2);
    static constexpr ByteTable kNoSiteName("/*|$^ ");
    if (item.empty() || kNoSiteName.any_in(item)) return false;
    any = true;
    if (!out) continue;
    DomainList::Entry& entry = out->entries.emplace_back();
    entry.name = std::string(item);  // built to size: assign() would double a short capacity
    lower_in_place(entry.name.data(), entry.name.size());
    entry.negated = negated;
    entry.entity = entity;
    if (!negated) out->has_positive = true;
  }
  return any;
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
  // Backwards with the library's vector search.
  for (std::size_t end = body.size(); end > 1;) {
    const void* found = memrchr(body.data() + 1, '$', end - 1);
    if (!found) break;
    const auto i = static_cast<std::size_t>(static_cast<const char*>(found) - body.data());
    if (i + 1 < body.size() && is_option_start(body[i + 1])) return i;
    end = i;
  }
  if (body.size() > 1 && body[0] == '$' && is_option_start(body[1])) return 0;
  return std::string_view::npos;
}

// Splits at "," but keeps "/regex/" values (which may hold commas) whole.
void split_options(std::string_view text, std::vector<std::string_view>& out) {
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
}

// What a regular expression is matched against: a serialized URL, which is ASCII, or a decoded
// query parameter, which may be any UTF-8.
enum class Subject { url, text };

std::shared_ptr<const re2::RE2> compile(std::string_view pattern, bool case_sensitive,
                                        Subject subject) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(case_sensitive);
  // On ASCII text an ASCII expression matches the same either way, and as Latin-1 it compiles
  // in a fraction of the time: "x.{100,}" gives UTF-8 a hundred copies of a multi-byte ".".
  if (subject == Subject::url && std::all_of(pattern.begin(), pattern.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
      })) {
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
  }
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
    out.removeparam_regex = compile(value.substr(1, end - 1), flags != "i", Subject::text);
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

// Every option name the engine knows, looked up once per option in a small table.
enum class Opt : std::uint8_t {
  Unknown,
  Type,
  All,
  ThirdParty,
  FirstParty,
  StrictFirst,
  StrictThird,
  MatchCase,
  Important,
  Badfilter,
  OtherEffect,  // an effect outside request matching (headers, pop-ups, cosmetic switches...)
  Reason,
  Domain,
  To,
  Denyallow,
  Method,
  Redirect,
  RedirectRule,
  RemoveParam,
};

struct OptName {
  std::string_view name;
  Opt opt;
  RequestType type = RequestType::Other;
};

constexpr std::array<OptName, 66> kOptNames{{
    {"document", Opt::Type, RequestType::Document},
    {"doc", Opt::Type, RequestType::Document},
    {"main_frame", Opt::Type, RequestType::Document},
    {"subdocument", Opt::Type, RequestType::Subdocument},
    {"frame", Opt::Type, RequestType::Subdocument},
    {"sub_frame", Opt::Type, RequestType::Subdocument},
    {"stylesheet", Opt::Type, RequestType::Stylesheet},
    {"css", Opt::Type, RequestType::Stylesheet},
    {"script", Opt::Type, RequestType::Script},
    {"image", Opt::Type, RequestType::Image},
    {"font", Opt::Type, RequestType::Font},
    {"object", Opt::Type, RequestType::Object},
    {"object-subrequest", Opt::Type, RequestType::Object},
    {"xmlhttprequest", Opt::Type, RequestType::Xhr},
    {"xhr", Opt::Type, RequestType::Xhr},
    {"ping", Opt::Type, RequestType::Ping},
    {"media", Opt::Type, RequestType::Media},
    {"websocket", Opt::Type, RequestType::Websocket},
    {"other", Opt::Type, RequestType::Other},
    {"all", Opt::All},
    {"third-party", Opt::ThirdParty},
    {"3p", Opt::ThirdParty},
    {"first-party", Opt::FirstParty},
    {"1p", Opt::FirstParty},
    {"strict1p", Opt::StrictFirst},
    {"strict-first-party", Opt::StrictFirst},
    {"strict3p", Opt::StrictThird},
    {"strict-third-party", Opt::StrictThird},
    {"match-case", Opt::MatchCase},
    {"important", Opt::Important},
    {"badfilter", Opt::Badfilter},
    {"csp", Opt::OtherEffect},
    {"header", Opt::OtherEffect},
    {"permissions", Opt::OtherEffect},
    {"popup", Opt::OtherEffect},
    {"popunder", Opt::OtherEffect},
    {"urlskip", Opt::OtherEffect},
    {"uritransform", Opt::OtherEffect},
    {"urltransform", Opt::OtherEffect},
    {"replace", Opt::OtherEffect},
    {"rewrite", Opt::OtherEffect},
    {"cname", Opt::OtherEffect},
    {"ipaddress", Opt::OtherEffect},
    {"inline-script", Opt::OtherEffect},
    {"inline-font", Opt::OtherEffect},
    {"empty", Opt::OtherEffect},
    {"mp4", Opt::OtherEffect},
    {"genericblock", Opt::OtherEffect},
    {"elemhide", Opt::OtherEffect},
    {"ehide", Opt::OtherEffect},
    {"generichide", Opt::OtherEffect},
    {"ghide", Opt::OtherEffect},
    {"specifichide", Opt::OtherEffect},
    {"shide", Opt::OtherEffect},
    {"webrtc", Opt::OtherEffect},
    {"responseheader", Opt::OtherEffect},
    {"reason", Opt::Reason},
    {"domain", Opt::Domain},
    {"from", Opt::Domain},
    {"to", Opt::To},
    {"denyallow", Opt::Denyallow},
    {"method", Opt::Method},
    {"redirect", Opt::Redirect},
    {"redirect-rule", Opt::RedirectRule},
    {"removeparam", Opt::RemoveParam},
    {"queryprune", Opt::RemoveParam},
}};
constexpr std::size_t kLongestOptName = 18;

// Length and the first and last bytes: enough to spread the names over the table.
constexpr std::size_t opt_slot(std::string_view name) {
  return (name.size() * 7 + static_cast<unsigned char>(name.front()) * 3 +
          static_cast<unsigned char>(name.back()) * 5) &
         255;
}

const OptName& find_opt(std::string_view lower) {
  static const std::array<std::uint8_t, 256> kTable = [] {
    std::array<std::uint8_t, 256> t;
    t.fill(0xff);
    for (std::size_t n = 0; n < kOptNames.size(); ++n) {
      std::size_t s = opt_slot(kOptNames[n].name);
      while (t[s] != 0xff) s = (s + 1) & 255;
      t[s] = static_cast<std::uint8_t>(n);
    }
    return t;
  }();
  static constexpr OptName kUnknown{"", Opt::Unknown};
  if (lower.empty() || lower.size() > kLongestOptName) return kUnknown;
  for (std::size_t s = opt_slot(lower); kTable[s] != 0xff; s = (s + 1) & 255) {
    if (kOptNames[kTable[s]].name == lower) return kOptNames[kTable[s]];
  }
  return kUnknown;
}

// One option split into its lower-cased name (without "~") and its value.
struct OptionText {
  std::string_view name;  // as written
  std::optional<std::string_view> value;
  char lower[kLongestOptName + 2];
  std::size_t lower_size = 0;  // 0 when the name is too long to be a known one
  bool negated = false;
  std::string_view key() const { return std::string_view(lower, lower_size); }
};

OptionText split_option(std::string_view option) {
  OptionText o;
  o.name = option;
  if (std::size_t eq = option.find('='); eq != std::string_view::npos) {
    o.name = option.substr(0, eq);
    o.value = option.substr(eq + 1);
  }
  std::string_view name = o.name;
  o.negated = name.starts_with('~');
  if (o.negated) name.remove_prefix(1);
  if (name.size() <= kLongestOptName) {
    if (!name.empty()) std::memcpy(o.lower, name.data(), name.size());
    lower_in_place(o.lower, name.size());
    o.lower_size = name.size();
  }
  return o;
}

// False for an option the engine does not know or a value it cannot read.
bool apply_option(const OptionText& o, bool exception, ParsedFilter& out, OptionState& st) {
  const std::optional<std::string_view>& value = o.value;
  if (o.name.find_first_not_of('_') == std::string_view::npos) return !value;  // a no-op
  const bool negated = o.negated;
  const OptName& known = find_opt(o.key());
  // Names that take no value.
  switch (known.opt) {
    case Opt::Type:
      if (value) return false;
      (negated ? st.negative_types : st.positive_types) |= type_bit(known.type);
      return true;
    case Opt::ThirdParty:
    case Opt::FirstParty:
      if (value) return false;
      out.party |= ((known.opt == Opt::ThirdParty) != negated) ? 2 : 1;
      return true;
    case Opt::All:
    case Opt::StrictFirst:
    case Opt::StrictThird:
    case Opt::MatchCase:
    case Opt::Important:
    case Opt::Badfilter:
      if (value || negated) return false;
      break;
    default:
      if (negated) return false;
      break;
  }
  switch (known.opt) {
    case Opt::All:
      st.positive_types = kAllTypes;
      return true;
    case Opt::StrictFirst:
      return out.strict_first = true;
    case Opt::StrictThird:
      return out.strict_third = true;
    case Opt::MatchCase:
      return out.match_case = true;
    case Opt::Important:
      return out.important = true;
    case Opt::Badfilter:
      return out.badfilter = true;
    case Opt::OtherEffect:
      return st.other = true;
    case Opt::Reason:
      return true;
    case Opt::Domain:
      return value && parse_domains(*value, '|', &out.domains);
    case Opt::To:
      return value && parse_domains(*value, '|', &out.to);
    case Opt::Denyallow:
      return value && parse_domains(*value, '|', &out.denyallow);
    case Opt::Method:
      return value && parse_methods(*value, out);
    case Opt::Redirect:
    case Opt::RedirectRule:
      if (st.redirect || st.removeparam) return false;
      st.redirect = true;
      out.effect =
          known.opt == Opt::Redirect && !exception ? Effect::Redirect : Effect::RedirectRule;
      if (!value) return exception;  // an exception without a name cancels every redirect
      return !value->empty() && parse_redirect(*value, out);
    case Opt::RemoveParam:
      if (st.redirect || st.removeparam) return false;
      st.removeparam = true;
      out.effect = Effect::RemoveParam;
      // "removeparam=" names nothing: it must not read as the bare form, which removes all.
      if (value && value->empty()) return false;
      return parse_removeparam(value.value_or(std::string_view()), out);
    default:
      return false;
  }
}

LineKind parse_cosmetic(std::string_view line, std::size_t at, std::string_view sep,
                        ParsedFilter& out, Detail detail) {
  std::string_view prefix = line.substr(0, at);
  std::string_view body = line.substr(at + sep.size());
  bool exception = sep.find('@') != std::string_view::npos;
  if (trim(body).empty()) return LineKind::Unsupported;
  DomainList* domains = detail == Detail::full ? &out.domains : nullptr;
  if (!prefix.empty() && prefix != "*" && !parse_domains(prefix, ',', domains)) {
    return LineKind::Unsupported;
  }
  if (sep.find('%') != std::string_view::npos || sep.find('$') != std::string_view::npos ||
      body.starts_with("+js(")) {
    out.kind = FilterKind::Scriptlet;
  } else if (body.starts_with('^') || sep.starts_with('$')) {
    out.kind = FilterKind::Html;
  } else {
    out.kind = exception ? FilterKind::CosmeticException : FilterKind::Cosmetic;
    if (detail == Detail::full) {
      out.procedural = sep.find('?') != std::string_view::npos || is_procedural_selector(body);
    }
  }
  if (detail == Detail::full) out.selector = std::string(trim(body));
  return LineKind::Cosmetic;
}

// The cosmetic separator at `line[at]`, if one starts there: "##", "#@#", "#?#", "#$#", "#%#",
// "#@?#", "#@$#", "#@%#", "$$" or "$@$", read off its bytes.
std::string_view cosmetic_separator(std::string_view line, std::size_t at) {
  static constexpr util::ByteSet kMarks("?$%");
  const std::string_view rest = line.substr(at);
  const auto byte = [&](std::size_t i) { return i < rest.size() ? rest[i] : '\0'; };
  if (rest.empty()) return {};
  if (rest[0] == '$') {
    if (byte(1) == '$') return rest.substr(0, 2);
    if (byte(1) == '@' && byte(2) == '$') return rest.substr(0, 3);
    return {};
  }
  if (rest[0] != '#') return {};
  const char second = byte(1);
  if (second == '#') return rest.substr(0, 2);
  std::size_t size = 2;
  if (second == '@') {
    if (kMarks.has(byte(2))) size = 3;
  } else if (!kMarks.has(second)) {
    return {};
  }
  return byte(size) == '#' ? rest.substr(0, size + 1) : std::string_view();
}

LineKind parse_network(std::string_view line, std::uint8_t permission, ParsedFilter& out) {
  bool exception = line.starts_with("@@");
  std::string_view body = exception ? line.substr(2) : line;
  out.kind = exception ? FilterKind::Exception : FilterKind::Block;
  out.permission = permission;

  std::size_t dollar = find_options(body);
  std::string_view head = body.substr(0, dollar);
  thread_local std::vector<std::string_view> options;
  options.clear();
  if (dollar != std::string_view::npos) split_options(body.substr(dollar + 1), options);

  OptionState st;
  // The key of the line without its `badfilter` option: its pattern and the set of its other
  // options, in any order and with names in any case.
  thread_local std::vector<std::uint64_t> option_keys;
  option_keys.clear();
  for (std::string_view option : options) {
    if (option.empty()) return LineKind::Unsupported;
    const OptionText o = split_option(option);
    if (!apply_option(o, exception, out, st)) return LineKind::Unsupported;
    if (!o.value && !o.negated && o.key() == "badfilter") continue;
    // Only names of "_" alone can be too long to have a lower-case copy; they have no case.
    const std::string_view name = o.lower_size != 0 ? o.key() : o.name;
    const std::uint64_t h = hash_bytes(kHashBasis + (o.negated ? 1 : 0), name);
    option_keys.push_back(hash_bytes(h, option.substr(o.name.size())));
  }
  std::sort(option_keys.begin(), option_keys.end());
  option_keys.erase(std::unique(option_keys.begin(), option_keys.end()), option_keys.end());
  std::uint64_t key = hash_bytes(kHashBasis + (exception ? 1 : 0), head);
  for (std::uint64_t h : option_keys) {
    key = (key ^ h) * 0x9e3779b97f4a7c15ull;
    key ^= key >> 29;
  }
  out.badfilter_key = key;
  if (st.other) {
    out.kind = FilterKind::Other;
    return LineKind::Other;
  }
  if (head.find(' ') != std::string_view::npos || head.find('\t') != std::string_view::npos) {
    return LineKind::Unsupported;
  }

  std::uint16_t base = out.effect == Effect::RemoveParam ? kAllTypes : kDefaultTypes;
  out.types_explicit = st.positive_types || st.negative_types;
  if (st.positive_types) {
    out.types = st.positive_types & ~st.negative_types;
  } else {
    out.types = base & ~st.negative_types;
  }
  if (out.party == 3) return LineKind::Unsupported;  // both parties: the filter could not apply

  if (head.size() > 2 && head.front() == '/' && regex_literal_end(head) == head.size()) {
    out.regex = compile(head.substr(1, head.size() - 2), out.match_case, Subject::url);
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
  // Into a buffer that holds it already, else built to size: assign() would double a short
  // capacity.
  if (out.pattern.capacity() >= pattern.size()) {
    out.pattern.assign(pattern);
  } else {
    out.pattern = std::string(pattern);
  }
  if (!out.match_case) lower_in_place(out.pattern.data(), out.pattern.size());
  return LineKind::Network;
}

}  // namespace

LineKind parse_filter_line(std::string_view line, std::uint8_t permission, ParsedFilter& out,
                           Detail detail) {
  line = trim(line);
  if (line.empty() || line.front() == '!' || (line.front() == '[' && line.back() == ']')) {
    return LineKind::Comment;
  }
  // "#" opens a comment unless a cosmetic separator starts there ("##.ad", "#@#.ad").
  if (line.front() == '#' && cosmetic_separator(line, 0).empty()) return LineKind::Comment;

  static constexpr ByteTable kNetworkOnly("/|^$?=&@");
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
    return parse_cosmetic(line, at, sep, out, detail);
  }
  return parse_network(line, permission, out);
}

}  // namespace qm::shields::filters
