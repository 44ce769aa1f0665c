/*
 * Decides whether a page may run a command. The caller's URL is first classified as local or
 * remote, then the command's rules are tried until one fits both the page and a label; a command
 * without an entry or a fitting rule is refused. Labels and URLs use different matchers: the label
 * glob knows '?' and bracket classes, while in URL parts only '*' is special.
 */
#include "config/permissions.h"

#include <algorithm>

#include "config/origin.h"
#include "util/text.h"

namespace qm::config {
namespace {

// "*" matches any run (also empty); every other character itself.
bool star_match(std::string_view pattern, std::string_view text) {
  // `star` is the last '*' seen and `back` the text position up to which it has matched.
  std::size_t p = 0, t = 0, star = std::string_view::npos, back = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      back = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last '*' takes one more character and matching resumes after it. With
      // "*ab" on "aab", the 'b' fails at index 1, so the star takes the first 'a' and "ab" then
      // matches.
      p = star + 1;
      t = ++back;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Length of the bracket class at pattern[p] ('['), or 0 when it is not closed.
std::size_t class_length(std::string_view pattern, std::size_t p) {
  std::size_t q = p + 1;
  if (q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^')) ++q;
  // A ']' directly after the '[' or the negation sign is a member, not the end: "[]a]" has length
  // 4.
  if (q < pattern.size() && pattern[q] == ']') ++q;
  while (q < pattern.size() && pattern[q] != ']') ++q;
  return q < pattern.size() ? q - p + 1 : 0;
}

// `cls` must be a closed class as measured by class_length, brackets included; the reads below
// count on at least one member.
bool class_matches(std::string_view cls, char c) {
  std::size_t i = 1;
  bool negate = false;
  if (cls[i] == '!' || cls[i] == '^') {
    negate = true;
    ++i;
  }
  bool hit = false;
  const std::size_t end = cls.size() - 1;
  for (std::size_t first = i; i < end; ++i) {
    if (cls[i] == ']' && i != first) break;
    // A '-' makes a range only with a member on both sides. In "[a-c]" it spans a to c; in "[a-]"
    // it is an ordinary character.
    if (i + 2 < end && cls[i + 1] == '-') {
      hit = hit || (c >= cls[i] && c <= cls[i + 2]);
      i += 2;
    } else {
      hit = hit || c == cls[i];
    }
  }
  return hit != negate;
}

bool glob_from(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t) {
  while (p < pattern.size()) {
    const char pc = pattern[p];
    if (pc == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      if (p == pattern.size()) return true;
      // The star tries the shortest run first and recurses for the rest of the pattern.
      for (std::size_t k = t; k <= text.size(); ++k) {
        if (glob_from(pattern, p, text, k)) return true;
      }
      return false;
    }
    if (t == text.size()) return false;
    if (pc == '?') {
      ++p;
      ++t;
      continue;
    }
    if (pc == '[') {
      // An unclosed '[' has length 0 and falls through to the plain comparison, so the pattern
      // "a[1" matches the label "a[1".
      if (const std::size_t len = class_length(pattern, p)) {
        if (!class_matches(pattern.substr(p, len), text[t])) return false;
        p += len;
        ++t;
        continue;
      }
    }
    if (pc != text[t]) return false;
    ++p;
    ++t;
  }
  return t == text.size();
}

bool any_glob(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, label); });
}

bool rule_matches(const AccessRule& rule, std::string_view webview, std::string_view window,
                  const PageContext& page) {
  // The two contexts exclude each other: a local page never passes a remote rule, even if the
  // pattern would match its URL.
  if (rule.context == AccessRule::Context::local) {
    if (!page.local) return false;
  } else if (page.local || !page.url || !url_pattern_matches(rule.url_pattern, *page.url)) {
    return false;
  }
  // One matching web view or window label is enough; an empty list matches nothing.
  return any_glob(rule.webviews, webview) || any_glob(rule.windows, window);
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  return glob_from(pattern, 0, text, 0);
}

bool url_pattern_matches(std::string_view pattern, const util::Url& url) {
  const auto sep = pattern.find("://");
  if (sep == std::string_view::npos) return false;
  const std::string_view scheme = pattern.substr(0, sep);
  std::string_view rest = pattern.substr(sep + 3);
  const auto slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  std::string_view host = authority, port;
  if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (path.empty() || path == "/") path = "*";
  // Hosts of other schemes than http(s) keep their case in the parser, not in an origin.
  return star_match(scheme, url.scheme()) && star_match(host, util::ascii_lower(url.hostname())) &&
         star_match(port, url.port()) && star_match(path, url.pathname());
}

// A missing or unparsable URL leaves `local` false and `url` empty, which no rule of either
// context accepts. For a local page `url` is set as well.
PageContext page_context(std::optional<std::string_view> url) {
  PageContext page;
  if (!url) return page;
  page.url = util::Url::parse(*url);
  page.local = page.url && is_local_page(*page.url);
  return page;
}

std::string acl_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

util::Status check_command_access(const AccessTable& table, std::string_view command,
                                  std::string_view webview_label, std::string_view window_label,
                                  const PageContext& page) {
  const auto it = table.find(command);
  if (it != table.end()) {
    // Rules only grant, so their order affects how soon a match is found, not the outcome.
    for (const AccessRule& rule : it->second) {
      if (rule_matches(rule, webview_label, window_label, page)) return {};
    }
  }
  return util::fail(acl_refusal(command));
}

std::vector<std::string> app_permission_catalogue(const AccessTable& table) {
  std::vector<std::string> out;
  for (const auto& [command, rules] : table) {
    std::string name = command;
    std::replace(name.begin(), name.end(), '_', '-');
    out.push_back("allow-" + name);
    out.push_back("deny-" + name);
  }
  // The table's order does not carry over, as the allow and deny names alternate and '_' has
  // become '-'. For example, "get_item" gives "allow-get-item" and "deny-get-item".
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qm::config
