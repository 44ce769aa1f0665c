/*
 * Turns typed text into one of three outcomes: load a URL, refuse, or ask before handing a link to
 * the system. The text is trimmed once and then offered to a chain of readers, from local path
 * through explicit scheme to host name, and the first that accepts it decides. A scheme settles
 * the matter within its own branch, even when the result is a refusal, so such text is not
 * searched. What no reader accepts becomes a search.
 */
#include "browser/omnibox/resolve_input.h"

#include <algorithm>
#include <array>
#include <optional>

#include "browser/omnibox/file_url.h"
#include "browser/omnibox/local_input_path.h"
#include "browser/omnibox/search_engines.h"
#include "browser/omnibox/split_scheme.h"
#include "browser/pages/internal_pages.h"
#include "build_settings.h"
#include "util/unicode_space.h"
#include "util/url_percent.h"
#include "util/utf8.h"

namespace qm::browser {
namespace {

using util::url_detail::is_ascii_alnum;
using util::url_detail::is_ascii_alpha;
using util::url_detail::is_ascii_digit;

constexpr std::array<std::string_view, 7> kOtherBrowserSchemes = {
    "chrome", "edge", "brave", "opera", "vivaldi", "quillmk", "quillmark"};
constexpr std::array<std::string_view, 6> kRefusedSchemes = {
    "data", "blob", "javascript", "vbscript", "filesystem", "view-source"};

// The comparison is exact. Schemes arrive in lower case from split_scheme, so the lists must be in
// lower case too.
bool one_of(std::string_view word, const auto& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

InputTarget open(std::string url) {
  return {InputTarget::Open{std::move(url)}};
}

InputTarget newtab() {
  return open(internal_page_address("newtab"));
}

// The internal page a link name opens, else the new tab page.
InputTarget named_page(std::string_view name) {
  if (auto address = internal_page_url(name)) return open(std::move(*address));
  return newtab();
}

// An app-origin URL opens the internal page it shows, at its plain address.
InputTarget app_page(std::string_view text) {
  const auto url = util::Url::parse(text);
  if (!url) return newtab();
  if (auto name = internal_page_of_url(*url)) return open(internal_page_address(*name));
  return newtab();
}

InputTarget with_scheme(std::string_view text, const SchemeSplit& split) {
  const std::string& scheme = split.scheme;
  std::string_view path = split.rest;
  path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
  if (scheme == "http" || scheme == "https") {
    // The app origin has no http(s) form on this platform: these are ordinary addresses.
    const auto url = util::Url::parse(text);
    // The whole text is parsed here, not the stripped path. A URL without a host is refused and
    // does not fall back to a search.
    if (!url || !url->has_host()) return {InputTarget::Blocked{}};
    return open(url->href());
  }
  if (scheme == "about") {
    if (path.empty() || path == "home" || path == "newtab") return newtab();
    if (path == "blank") return open("about:blank");
    return named_page(path);
  }
  if (scheme == build::kAppScheme) return app_page(text);
  if (one_of(scheme, kOtherBrowserSchemes)) return named_page(path);
  if (one_of(scheme, kRefusedSchemes)) return {InputTarget::Blocked{}};
  if (auto url = util::Url::parse(text)) return {InputTarget::AskOs{std::move(*url)}};
  return {InputTarget::Blocked{}};
}

bool has_white_space(std::string_view text) {
  // utf8_next moves pos past the character it reads, so the loop has no step of its own.
  for (std::size_t pos = 0; pos < text.size();) {
    if (util::is_unicode_space(util::utf8_next(text, pos))) return true;
  }
  return false;
}

// Four decimal numbers 0 to 255 without leading zeros, joined by ".".
bool is_dotted_ipv4(std::string_view host) {
  int parts = 0;
  for (std::size_t start = 0;; ++parts) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view part = host.substr(start, dot - start);
    // An empty part catches "1..2" and a final ".". The limit of three characters also keeps value
    // at 999 or less, so it cannot overflow.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
    int value = 0;
    for (char c : part) {
      if (!is_ascii_digit(static_cast<unsigned char>(c))) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    if (dot == host.size()) return parts == 3;
    start = dot + 1;
  }
}

bool is_top_label(std::string_view label) {
  return label.size() >= 2 && std::all_of(label.begin(), label.end(), [](char c) {
           return is_ascii_alpha(static_cast<unsigned char>(c));
         });
}

// Text typed as a host name, with an optional port and path: its http(s) URL, or none.
std::optional<std::string> host_name_url(std::string_view text) {
  if (has_white_space(text)) return std::nullopt;
  const bool localhost = text.starts_with("localhost");
  // Without this test a single word such as "weather" would be taken for a host instead of a
  // search.
  if (!localhost && (text.find('.') == std::string_view::npos || text.ends_with('.'))) {
    return std::nullopt;
  }
  // The path is cut off before the port is looked for, so the ":" in "example.com/a:b" is not
  // taken for the start of a port.
  const std::string_view authority = text.substr(0, text.find('/'));
  const std::string_view host = authority.substr(0, authority.find(':'));
  for (char c : host) {
    if (!is_ascii_alnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  const bool ipv4 = is_dotted_ipv4(host);
  // "example.com" is judged by "com" and accepted. "3.14" is no IPv4 address and its last label
  // "14" has no letters, so it is searched.
  if (!localhost && !ipv4 && !is_top_label(host.substr(host.rfind('.') + 1))) {
    return std::nullopt;
  }
  const std::string scheme = localhost || ipv4 ? "http://" : "https://";
  // Port and path have not been checked up to here. If the parser refuses them, the text becomes a
  // search.
  const auto url = util::Url::parse(scheme + std::string(text));
  if (!url) return std::nullopt;
  return url->href();
}

}  // namespace

InputTarget resolve_input(std::string_view text, std::string_view search,
                          const config::EnvLookup& env) {
  text = util::trim_unicode_space(text);
  if (text.empty()) return newtab();
  // Paths must come before schemes: split_scheme would read "C:\x" as the scheme "c" with the rest
  // "\x".
  if (auto path = local_input_path(text, env)) return open(file_url_of_path(*path));
  // Schemes come before host names, and "localhost:8080" still reaches the host test because
  // split_scheme refuses a numeral after the ":".
  if (auto split = split_scheme(text)) return with_scheme(text, *split);
  if (auto url = host_name_url(text)) return open(std::move(*url));
  return open(search_url(search, text));
}

InputTarget resolve_input(std::string_view text, std::string_view search) {
  return resolve_input(text, search, config::process_env);
}

}  // namespace qm::browser
