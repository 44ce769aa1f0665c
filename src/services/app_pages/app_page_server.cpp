/*
 * Answers one request for an embedded page from the asset table. The request is reduced to a table
 * key, a short list of candidate keys is tried, and the bytes found go out with a content type.
 * For HTML the policy text is parsed into a list of directives, nonces are written into the body,
 * and the same nonces, with the file's hashes, join that list before it becomes a header. Nothing
 * is kept between calls, so each response gets its own nonces.
 */
#include "services/app_pages/app_page_server.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "config/origin.h"
#include "services/app_pages/csp_tokens.h"

namespace qm::services {
namespace {

using Directives = std::vector<std::pair<std::string, std::vector<std::string>>>;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it is kept as it stands: "a%20b" becomes "a b", while "50%"
// and "%zz" pass through unchanged.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

// Keeps directives in their written order, repeats included. Empty pieces, as after a trailing
// ";", yield no words and are dropped.
Directives parse_policy(std::string_view policy) {
  Directives out;
  std::size_t start = 0;
  while (start <= policy.size()) {
    const auto semi = policy.find(';', start);
    auto words =
        split_words(policy.substr(start, semi == policy.npos ? policy.npos : semi - start));
    if (!words.empty()) {
      std::string name = std::move(words.front());
      words.erase(words.begin());
      out.emplace_back(std::move(name), std::move(words));
    }
    if (semi == policy.npos) break;
    start = semi + 1;
  }
  return out;
}

std::string write_policy(const Directives& directives) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const std::string& s : sources) out += " " + s;
  }
  return out;
}

// Replaces every placeholder in the body with its own fresh nonce; nothing when the random
// source fails.
std::optional<std::vector<std::string>> fill_nonces(std::string& body, std::string_view token,
                                                    const RandomSource& random) {
  // Stays empty when the body has no placeholder, which is a success and differs from nullopt. On
  // nullopt the body may be half replaced, so the caller must discard it.
  std::vector<std::string> nonces;
  for (std::size_t p = body.find(token); p != std::string::npos; p = body.find(token, p)) {
    std::uint8_t bytes[8];
    if (!random(bytes, sizeof bytes)) return std::nullopt;
    std::uint64_t n;
    std::memcpy(&n, bytes, sizeof n);
    std::string nonce = std::to_string(n);
    body.replace(p, token.size(), nonce);
    // Resume after the inserted digits, since the replacement has shifted the rest of the body.
    p += nonce.size();
    nonces.push_back(std::move(nonce));
  }
  return nonces;
}

// For example, "script-src https:" with nonce 42 becomes "script-src https: 'self' 'nonce-42'".
void add_sources(Directives& directives, const std::string& name,
                 const std::vector<std::string>& nonces, const std::vector<std::string>& hashes) {
  // Leaves an absent directive absent, so the browser still falls back to default-src for it.
  if (nonces.empty() && hashes.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(),
                         [&](const auto& d) { return d.first == name; });
  if (it == directives.end()) {
    // A new directive replaces the default-src fallback for its kind, so 'self' is added below to
    // keep files of the app's own origin loadable.
    directives.emplace_back(name, std::vector<std::string>{});
    // Taken afresh because emplace_back may have moved the elements.
    it = directives.end() - 1;
  }
  auto& sources = it->second;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
    sources.push_back("'self'");
  }
  for (const std::string& n : nonces) sources.push_back("'nonce-" + n + "'");
  // Hashes go in as they are, unlike the nonces, so the table must supply them with their quotes.
  for (const std::string& h : hashes) sources.push_back(h);
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string content_type(std::string_view key) {
  if (ends_with(key, ".html")) return "text/html";
  if (ends_with(key, ".js")) return "text/javascript";
  if (ends_with(key, ".css")) return "text/css";
  if (ends_with(key, ".svg")) return "image/svg+xml";
  if (ends_with(key, ".png")) return "image/png";
  if (ends_with(key, ".json")) return "application/json";
  return "application/octet-stream";
}

AppResponse failure(std::string text) {
  AppResponse r;
  r.status = 500;
  r.headers.emplace_back("Content-Type", "text/plain");
  r.body = std::move(text);
  return r;
}

}  // namespace

// The pointer refers into `headers` and lasts only until that list changes.
const std::string* AppResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return &v;
  }
  return nullptr;
}

bool secure_random(std::uint8_t* out, std::size_t size) {
  return RAND_bytes(out, static_cast<int>(size)) == 1;
}

std::string app_asset_key(std::string_view request) {
  // Cut first, so that a "://" inside a query is not taken for the end of the scheme.
  request = request.substr(0, request.find_first_of("?#"));
  if (const auto sep = request.find("://"); sep != std::string_view::npos) {
    const auto slash = request.find('/', sep + 3);
    request = slash == std::string_view::npos ? std::string_view() : request.substr(slash);
  }
  if (!request.empty() && request.back() == '/') request.remove_suffix(1);
  // Decoding comes before the split, so an encoded "%2F" separates components like a plain slash.
  std::string path = percent_decode(request);
  if (path.empty()) return "/index.html";
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string_view part =
        std::string_view(path).substr(start, slash == path.npos ? path.npos : slash - start);
    if (!part.empty()) {
      key += '/';
      key += part;
    }
    if (slash == path.npos) break;
    start = slash + 1;
  }
  // Reached with no component when the path was only slashes: "//" gives "/", not "/index.html".
  return key.empty() ? "/" : key;
}

AppResponse serve_app_page(const config::AssetTable& assets, std::string_view csp,
                           std::string_view request, const RandomSource& random) {
  const std::string key = app_asset_key(request);
  std::string found;
  std::optional<std::string> body;
  // The exact key wins, then a page name without its extension, then a directory's index. The last
  // entry answers any unknown path with the start page and status 200, so the failure below needs
  // that page to be missing too.
  for (const std::string& candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    body = assets.get_asset(candidate);
    if (body) {
      found = candidate;
      break;
    }
  }
  if (!body) return failure("no embedded file for " + key);

  AppResponse r;
  // Typed by the key that matched, not the one asked for: "/about" served from "/about.html" is
  // HTML and so also gets the policy.
  r.headers.emplace_back("Content-Type", content_type(found));
  if (ends_with(found, ".html") && !csp.empty()) {
    Directives directives = parse_policy(csp);
    std::vector<std::string> script_hashes, style_hashes;
    for (const config::CspHash& h : assets.asset_csp_hashes(found)) {
      (h.kind == config::CspHash::Kind::script ? script_hashes : style_hashes)
          .emplace_back(h.source);
    }
    const auto script_nonces = fill_nonces(*body, kScriptNoncePlaceholder, random);
    const auto style_nonces = fill_nonces(*body, kStyleNoncePlaceholder, random);
    // Checked before the policy is written; the early return drops the partly filled body.
    if (!script_nonces || !style_nonces) return failure("no secure random source for a nonce");
    add_sources(directives, "script-src", *script_nonces, script_hashes);
    add_sources(directives, "style-src", *style_nonces, style_hashes);
    r.headers.emplace_back("Content-Security-Policy", write_policy(directives));
  }
  r.headers.emplace_back("Access-Control-Allow-Origin", config::app_origin());
  r.body = std::move(*body);
  return r;
}

}  // namespace qm::services
