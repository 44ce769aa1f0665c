/*
 * Decides where a URL belongs and which links may become routes of the app. classify_url sorts
 * parsed URLs into in-app, external and blocked. route_from_link takes raw text instead: it splits
 * and resolves the path itself, has the URL parser read the same link, and goes on only when both
 * agree; then it rebuilds the route from checked segments and query pairs. App paths go through it
 * too, while tags and sign-in paths have smaller checks of their own. An empty optional means that
 * the input gives no route.
 */
#include "shell/windows/url_rules.h"

#include <algorithm>
#include <array>

#include "build_settings.h"
#include "config/origin.h"
#include "util/encoding.h"
#include "util/form_urlencoded.h"
#include "util/text.h"

namespace qm::shell {

namespace {

constexpr std::array<std::string_view, 8> kEditorPrefixes = {
    "/browser/", "/cool/", "/lool/", "/loleaflet/", "/hosting/", "/docs/", "/web-apps/", "/cache/",
};

// Lengths count bytes. A mailto link may be longer, as route_from_link hands it to mailto_route
// before it applies kMaxLink.
constexpr std::size_t kMaxMailtoLink = 8192;
constexpr std::size_t kMaxLink = 2048;
constexpr std::size_t kMaxSegments = 8;
constexpr std::size_t kMaxQuery = 1024;
constexpr std::size_t kMaxPairs = 8;

bool is_lower_alpha(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alnum(char c) {
  return is_lower_alpha(c) || (c >= 'A' && c <= 'Z') || is_digit(c);
}

bool all_of(std::string_view s, bool (*allowed)(char)) {
  for (char c : s) {
    if (!allowed(c)) return false;
  }
  return true;
}

// The first segment must start with a lower-case letter, so "mail" passes while "Mail" and "7a" do
// not.
bool is_route_head(std::string_view s) {
  return !s.empty() && s.size() <= 32 && is_lower_alpha(s[0]) &&
         all_of(s, [](char c) { return is_lower_alpha(c) || is_digit(c) || c == '-'; });
}

// The percent sign is not in the set, so a segment with an encoded byte is refused; "." and ".."
// consist of permitted characters and need their own test.
bool is_segment(std::string_view s) {
  return !s.empty() && s.size() <= 128 && s != "." && s != ".." && all_of(s, [](char c) {
    return is_alnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
  });
}

bool is_query_key(std::string_view s) {
  return !s.empty() && s.size() <= 32 &&
         all_of(s, [](char c) { return is_alnum(c) || c == '-' || c == '_'; });
}

bool is_query_value(std::string_view s) {
  return s.size() <= 256 && all_of(s, [](char c) {
           return is_alnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == ':' ||
                  c == '@';
         });
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The non-empty pieces of a path split at "/".
std::vector<std::string_view> path_pieces(std::string_view path) {
  // The pieces are views into `path`, so the string behind it must outlive them. Doubled and
  // trailing slashes vanish: "/next//mail/" gives "next" and "mail".
  std::vector<std::string_view> pieces;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view piece = path.substr(0, slash);
    if (!piece.empty()) pieces.push_back(piece);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return pieces;
}

// A control character U+0000-U+001F or U+007F-U+009F, read from UTF-8.
bool has_control_char(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // In UTF-8, U+0080 to U+009F are the byte 0xc2 followed by 0x80 to 0x9f, so U+0085 is c2 85.
    if (c == 0xc2 && i + 1 < s.size()) {
      auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

std::optional<std::string> mailto_route(std::string_view link) {
  if (link.size() > kMaxMailtoLink || has_control_char(link)) return std::nullopt;
  auto url = util::Url::parse(link);
  if (!url || url->scheme() != "mailto") return std::nullopt;
  return "/next/mail?mailto=" + util::form_urlencoded_byte_serialize(url->href());
}

bool is_single_dot(std::string_view lower) {
  return lower == "." || lower == "%2e";
}
bool is_double_dot(std::string_view lower) {
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// A link to a route as written, before a URL parser resolves its dot segments: its scheme and
// authority, the non-empty pieces of its path (for "quillmark:" the host first), and its query
// and fragment. The first `section` pieces name the route's section ("mail"; "next" and "mail").
struct WrittenLink {
  // The members are views into the link given to written_link, which must outlive them.
  std::string_view head;
  std::vector<std::string_view> pieces;
  std::string_view tail;
  std::size_t section = 0;
};

std::optional<WrittenLink> written_link(std::string_view link) {
  const std::size_t colon = link.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = util::ascii_lower(link.substr(0, colon));
  const std::size_t end = std::min(link.find_first_of("?#"), link.size());
  // A colon after the first "?" or "#" belongs to the query or fragment, so the link has no
  // scheme.
  if (end < colon) return std::nullopt;
  WrittenLink w;
  w.tail = link.substr(end);
  std::string_view rest = link.substr(colon + 1, end - colon - 1);
  std::size_t path = 0;  // where the path begins in `rest`
  if (scheme == "quillmark") {
    w.section = 1;
    if (rest.starts_with("//")) {
      path = std::min(rest.find('/', 2), rest.size());
      if (path > 2) w.pieces.push_back(rest.substr(2, path - 2));
    }
  } else if (scheme == "https") {
    w.section = 2;
    path = rest.find_first_not_of('/');
    path =
        path == std::string_view::npos ? rest.size() : std::min(rest.find('/', path), rest.size());
  } else {
    return std::nullopt;
  }
  w.head = link.substr(0, colon + 1 + path);
  for (auto piece : path_pieces(rest.substr(path))) w.pieces.push_back(piece);
  return w;
}

// ".." and "%2e" appear only as whole dot segments of the path.
bool dots_only_in_segments(const WrittenLink& w) {
  auto has_dots = [](std::string_view text) {
    const std::string lower = util::ascii_lower(text);
    return lower.find("..") != std::string::npos || lower.find("%2e") != std::string::npos;
  };
  // A query such as "?v=1..2" is refused too, since head and tail have no segments to resolve.
  if (has_dots(w.head) || has_dots(w.tail)) return false;
  for (auto piece : w.pieces) {
    const std::string lower = util::ascii_lower(piece);
    if (!is_single_dot(lower) && !is_double_dot(lower) && has_dots(piece)) return false;
  }
  return true;
}

// The pieces with their dot segments resolved; none when a ".." would climb out of the section.
std::optional<std::vector<std::string>> resolve_dot_segments(const WrittenLink& w) {
  std::vector<std::string> out;
  for (auto piece : w.pieces) {
    const std::string lower = util::ascii_lower(piece);
    if (is_single_dot(lower)) continue;
    if (is_double_dot(lower)) {
      if (out.size() <= w.section) return std::nullopt;
      out.pop_back();
      continue;
    }
    out.emplace_back(piece);
  }
  return out;
}

// What the parser read as the pieces of a written link.
std::vector<std::string> parsed_pieces(const util::Url& url) {
  // Keeps "next" for https, unlike link_segments, so that the result lines up piece by piece with
  // that of resolve_dot_segments.
  std::vector<std::string> out;
  if (url.scheme() == "quillmark" && !url.hostname().empty()) out.push_back(url.hostname());
  const std::string path = url.pathname();
  for (auto piece : path_pieces(path)) out.emplace_back(piece);
  return out;
}

std::optional<std::vector<std::string>> link_segments(const util::Url& url) {
  std::vector<std::string> segments;
  if (url.scheme() == "quillmark") {
    // "quillmark:///mail" has an empty host, which is no segment.
    if (!url.hostname().empty()) segments.push_back(url.hostname());
    const std::string path = url.pathname();
    for (auto piece : path_pieces(path)) segments.emplace_back(piece);
    return segments;
  }
  if (url.scheme() == "https") {
    if (!config::is_service_page(url)) return std::nullopt;
    std::string path = url.pathname();
    auto pieces = path_pieces(path);
    if (pieces.empty() || pieces[0] != "next") return std::nullopt;
    for (std::size_t i = 1; i < pieces.size(); ++i) segments.emplace_back(pieces[i]);
    return segments;
  }
  return std::nullopt;
}

}  // namespace

UrlClass classify_url(const util::Url& url) {
  const std::string& scheme = url.scheme();
  const std::string host = url.hostname();
  if (scheme == "tel" || scheme == "mailto") return UrlClass::External;
  // Only qmapp://localhost is the app origin here: http and https on the app host are ordinary
  // loopback URLs, so the app-host rules of both schemes never make a URL InApp.
  if (scheme == "http") return UrlClass::External;
  if (scheme == "https") {
    if (config::is_service_page(url)) return UrlClass::InApp;
    // The host rules below look at name and path alone, so a URL with a port or credentials leaves
    // before them: the mail host with an explicit port 8443 is external.
    if (url.port_number() || !url.username().empty() || !url.password().empty()) {
      return UrlClass::External;
    }
    if (host == build::kMailHost) return UrlClass::InApp;
    if (host == build::kVideoEmbedHost && starts_with(url.pathname(), "/embed/")) {
      return UrlClass::InApp;
    }
    if ((host == build::kOfficeHost || host == build::kDocsHost) &&
        path_has_any_prefix(url, kEditorPrefixes)) {
      return UrlClass::InApp;
    }
    return UrlClass::External;
  }
  if (scheme == build::kAppScheme) {
    return url.has_host() && host == "localhost" ? UrlClass::InApp : UrlClass::Blocked;
  }
  if (scheme == "about") {
    const std::string path = url.pathname();
    return path == "blank" || path == "srcdoc" ? UrlClass::InApp : UrlClass::Blocked;
  }
  if (scheme == "blob") {
    auto inner = util::Url::parse(url.pathname());
    return inner && config::is_service_page(*inner) ? UrlClass::InApp : UrlClass::Blocked;
  }
  return UrlClass::Blocked;
}

// The order matters: character checks run on the raw link, then the two readings of it are
// compared, and only after that are segments and query checked. A failed check at any step gives
// no route.
std::optional<std::string> route_from_link(std::string_view link) {
  if (util::ascii_iequals(link.substr(0, 7), "mailto:")) return mailto_route(link);
  if (link.size() > kMaxLink) return std::nullopt;
  for (char c : link) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  // The parser drops tabs and line breaks inside a link and spaces around it, so that what it
  // reads could differ from what is checked here.
  for (char c : link) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  const std::string lower = util::ascii_lower(link);
  // An encoded slash or a backslash could split a segment differently from path_pieces: URL
  // parsers treat "\" as "/" in https links.
  for (std::string_view bad : {"%2f", "%5c", "\\"}) {
    if (lower.find(bad) != std::string::npos) return std::nullopt;
  }
  // Dot segments are resolved here, on the link as written, so that "mail/../../signout" cannot
  // leave its section the way the parser would resolve it ("mail/signout").
  const auto written = written_link(link);
  if (!written || !dots_only_in_segments(*written)) return std::nullopt;
  const auto resolved = resolve_dot_segments(*written);
  if (!resolved) return std::nullopt;
  auto url = util::Url::parse(link);
  if (!url || !url->username().empty() || !url->password().empty() || url->port_number()) {
    return std::nullopt;
  }
  // Any difference between the two readings, such as a character that the parser encoded, refuses
  // the link.
  if (parsed_pieces(*url) != *resolved) return std::nullopt;
  if (url->scheme() == "https") {
    // Must come before link_segments, which turns down an https path that does not begin with
    // "next".
    if (auto route = zorv_number_route(*url)) return route;
  }
  auto segments = link_segments(*url);
  if (!segments) return std::nullopt;
  if (segments->empty()) return "/next/home";
  if (segments->size() > kMaxSegments || !is_route_head(segments->front())) return std::nullopt;
  for (const auto& segment : *segments) {
    if (!is_segment(segment)) return std::nullopt;
  }
  if (segments->size() == 1 && segments->front() == "compose") return "/next/notes?new=1";
  std::string route = "/next";
  for (const auto& segment : *segments) route += "/" + segment;

  const auto& query = url->query();
  if (!query) return route;
  if (query->size() > kMaxQuery) return std::nullopt;
  // The checks see decoded text: "q=a+b" is refused because "+" decodes to a space. Serialising
  // the pairs again encodes them afresh, and a bare "?" leaves no pairs and adds nothing.
  auto pairs = util::form_urlencoded_parse(*query);
  if (pairs.size() > kMaxPairs) return std::nullopt;
  for (const auto& [key, value] : pairs) {
    if (!is_query_key(key) || !is_query_value(value)) return std::nullopt;
  }
  if (!pairs.empty()) route += "?" + util::form_urlencoded_serialize(pairs);
  return route;
}

// Separators and letters are kept but not counted: "/n/12-34.56" has six digits, just enough, and
// gives "/next/n/12-34.56". Query and fragment are not carried over.
std::optional<std::string> zorv_number_route(const util::Url& url) {
  if (!config::is_service_page(url)) return std::nullopt;
  const std::string path = url.pathname();
  auto pieces = path_pieces(path);
  if (pieces.size() != 2 || pieces[0] != "n") return std::nullopt;
  std::string_view number = pieces[1];
  if (number.size() > 24) return std::nullopt;
  int numerals = 0;
  for (char c : number) {
    if (is_digit(c)) {
      ++numerals;
    } else if (c != '-' && c != '.' && c != 'q' && c != 'm' && c != 'Q' && c != 'M') {
      return std::nullopt;
    }
  }
  if (numerals < 6 || numerals > 15) return std::nullopt;
  return "/next/n/" + std::string(number);
}

// True for service pages outside /next and for those under "/next/api/". A path under "/next/" of
// fewer than ten characters, such as "/next/api", is too short for that prefix and counts as the
// app's.
bool is_service_non_app_path(const util::Url& url) {
  if (!config::is_service_page(url)) return false;
  const std::string path = url.pathname();
  if (path == "/next") return false;
  if (path.size() < 6 || !starts_with(path, "/next/")) return true;
  if (path.size() < 10) return false;
  return starts_with(path, "/next/api/");
}

bool external_scheme_allowed(const util::Url& url) {
  const std::string& s = url.scheme();
  return s == "tel" || s == "http" || s == "https" || s == "mailto";
}

// Adding the origin puts a bare path through the same checks as a full link, so "/next/../signout"
// is refused.
std::optional<std::string> route_from_app_path(std::string_view path) {
  if (path.size() < 6 || !starts_with(path, "/next/")) return std::nullopt;
  return route_from_link(config::service_origin() + std::string(path));
}

std::optional<std::string> route_from_tag(std::string_view tag) {
  if (starts_with(tag, "chat:")) {
    std::string_view rest = tag.substr(5);
    // Checking the rest as one segment keeps "chat:a/b" and "chat:.." from reaching another route;
    // "chat:a1" gives "/next/chat/a1".
    if (!is_segment(rest)) return std::nullopt;
    return "/next/chat/" + std::string(rest);
  }
  if (tag == "mail" || starts_with(tag, "mail-")) return "/next/mail";
  return std::nullopt;
}

// A path that fails the test is replaced by "/home" rather than refused, so a route comes back
// even for an empty path.
std::string signin_route(std::string_view path) {
  // Only a path on the service itself may be the place to return to. "//host", "/\host" and a
  // path with a tab or line break (which URL parsers drop, turning "/\t/host" into "//host")
  // would all lead off the service.
  bool safe = !path.empty() && path[0] == '/' &&
              (path.size() < 2 || (path[1] != '/' && path[1] != '\\')) && !has_control_char(path);
  return "/next/signin?next=" + util::percent_encode(safe ? path : "/home");
}

bool path_has_any_prefix(const util::Url& url, std::span<const std::string_view> prefixes) {
  const std::string path = url.pathname();
  for (auto prefix : prefixes) {
    if (starts_with(path, prefix)) return true;
  }
  return false;
}

std::vector<std::string> url_strings(std::span<const util::Url> urls) {
  std::vector<std::string> out;
  out.reserve(urls.size());
  for (const auto& url : urls) out.push_back(url.href());
  return out;
}

void open_signin(MainNavigator& main) {
  main.navigate_main(signin_route("/home"));
}

}  // namespace qm::shell
