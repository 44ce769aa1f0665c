/*
 * Collects suggestions for typed text and renders them as JSON. The text is first normalised into
 * a Query, which history, bookmarks and the site list are each matched against, adding scored
 * candidates to one shared vector. These are sorted, stripped of duplicates and cut to the local
 * limit. Service results are then appended in their own order, if the text may be sent at all.
 * History and sites also compete for a single inline host, with history going first.
 */
#include "browser/omnibox/suggest.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "browser/bookmarks/bookmark_walks.h"
#include "browser/model/browser.h"
#include "browser/omnibox/local_input_path.h"
#include "browser/omnibox/split_scheme.h"
#include "browser/omnibox/suggest_sites.h"
#include "browser/omnibox/suggest_text.h"
#include "util/encoding.h"
#include "util/json_text.h"
#include "util/unicode_space.h"
#include "util/url.h"

namespace qm::browser {
namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxCandidates = 400;
constexpr std::size_t kInlineSiteLines = 2000;
constexpr std::size_t kRemoteItems = 3;
constexpr double kDayMs = 86'400'000.0;

struct Candidate {
  double score;
  Suggestion s;
};

struct Query {
  std::string q;   // trimmed, lower case, without "https://", "http://" and "www."
  std::string qn;  // q up to its first "."
};

Query prepare(std::string_view typed) {
  std::string q = unicode_lower(util::trim_unicode_space(typed));
  for (std::string_view prefix : {"https://", "http://", "www."}) {
    if (std::string_view(q).starts_with(prefix)) q.erase(0, prefix.size());
  }
  return {q, q.substr(0, q.find('.'))};
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

void offer_inline(std::optional<std::string>& current, const std::string& host) {
  // The shortest host wins, and on equal length the earlier one stays.
  if (!current || host.size() < current->size()) current = host;
}

void add_history(Browser& browser, const Query& query, std::int64_t now,
                 std::vector<Candidate>& out, std::optional<std::string>& inline_host) {
  auto history = browser.history.lock();
  for (const Visit& v : *history) {
    const std::string key = url_host_key(v.url);
    // q is compared whole, so "example.com/a" cannot match a host but can still be found in the
    // full URL below.
    const bool host_match = std::string_view(key).starts_with(query.q);
    if (!host_match && !contains(unicode_lower(v.url), query.q) &&
        !contains(unicode_lower(v.title), query.q))
      continue;
    // A visit stamped later than now counts as age 0. A negative age of seven days would otherwise
    // make the divisor below zero.
    const double age_days = static_cast<double>(std::max<std::int64_t>(now - v.last, 0)) / kDayMs;
    // Nine visits give ln(10) * 10, about 23. At an age of seven days that is halved to 11.5, and
    // with a host match and the fixed 20 the visit scores about 71.5.
    double score = std::log(1.0 + v.visits) * 10.0 / (age_days / 7.0 + 1.0);
    if (host_match) {
      score += 40;
      offer_inline(inline_host, key);
    }
    out.push_back({score + 20, {"history", v.title, v.url, std::nullopt}});
  }
}

void add_bookmarks(Browser& browser, const Query& query, std::vector<Candidate>& out) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // The lock lasts only for this statement. The scoring below works on the copied pairs.
  flatten_bookmarks(*browser.bookmarks.lock(), pairs);
  for (auto& [title, url] : pairs) {
    double score = 0;
    if (std::string_view(url_host_key(url)).starts_with(query.q))
      score = 70;
    else if (contains(unicode_lower(title), query.q) || contains(unicode_lower(url), query.q))
      score = 45;
    else
      continue;
    out.push_back({score, {"bookmark", std::move(title), std::move(url), std::nullopt}});
  }
}

std::optional<double> site_base(const SiteEntry& e, const Query& query, std::size_t i,
                                std::optional<std::string>& inline_host) {
  if (std::string_view(e.host).starts_with(query.q)) {
    // Entries come in list order, so the first match wins, not the shortest. A host already found
    // in history is kept.
    if (!inline_host && i < kInlineSiteLines) inline_host = e.host;
    return 60;
  }
  // One or two bytes would occur in far too many labels and titles, so short text can match only
  // by host prefix.
  if (query.q.size() > 2) {
    if (contains(e.label, query.qn)) return 45;
    if (contains(unicode_lower(e.title), query.q)) return 35;
  }
  // Tolerates one typing error by comparing qn with equally many leading characters of the label:
  // "exanple" finds "example". Below four bytes nearly anything would be one edit away.
  if (query.qn.size() >= 4 && e.label.size() >= query.qn.size() &&
      within_one_edit(first_chars(e.label, char_count(query.qn)), query.qn))
    return 25;
  return std::nullopt;
}

void add_sites(const std::vector<SiteEntry>& sites, const Query& query, std::vector<Candidate>& out,
               std::optional<std::string>& inline_host) {
  const double n = static_cast<double>(std::max<std::size_t>(sites.size(), 1));
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const SiteEntry& e = sites[i];
    const auto base = site_base(e, query, i, inline_host);
    if (!base) continue;
    // The bonus falls in a straight line from 30 at the top of the list towards 0. Entry 500 of
    // 1000 gets 15, so a host prefix match there scores 75.
    const double rank = (1.0 - static_cast<double>(i) / n) * 30.0;
    out.push_back({rank + *base, {"site", e.title, e.url, std::nullopt}});
    // The count includes history and bookmarks. If they already exceed the limit, one matching
    // site is still added before the loop ends.
    if (out.size() > kMaxCandidates) break;
  }
}

std::string duplicate_key(const Suggestion& s) {
  // Sites are the same when their hosts are. Other kinds compare the URL without final slashes, so
  // a page both visited and bookmarked shares one key.
  if (s.kind == "site") return url_host_key(s.url);
  std::string key = s.url;
  while (key.ends_with('/')) key.pop_back();
  return key;
}

bool wants_remote(SuggestEnv& env, std::string_view typed, const Query& query, bool is_private) {
  if (is_private || !env.browser.settings.lock()->suggest) return false;
  if (char_count(query.q) < 2) return false;
  if (local_input_path(typed)) return false;
  return !split_scheme(util::trim_unicode_space(typed));
}

}  // namespace

std::string url_host_key(std::string_view text) {
  const auto url = util::Url::parse(text);
  // The empty answer matches no host prefix, since suggest stops before matching when q is empty.
  if (!url || !url->has_host()) return {};
  std::string host = url->hostname();
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

Suggestions suggest(SuggestEnv& env, std::string_view typed, bool is_private) {
  Suggestions answer;
  const Query query = prepare(typed);
  if (query.q.empty()) return answer;
  const auto now = static_cast<std::int64_t>(env.browser.env.now_ms());

  std::vector<Candidate> candidates;
  if (!is_private) add_history(env.browser, query, now, candidates, answer.inline_host);
  add_bookmarks(env.browser, query, candidates);
  // The shared pointer keeps the list alive while it is read here without a lock.
  const auto sites = env.sites.get(env.shields);
  add_sites(*sites, query, candidates, answer.inline_host);

  // A stable sort keeps equal scores in the order they were added: history, bookmarks, sites.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  std::set<std::string> seen;
  for (Candidate& c : candidates) {
    if (answer.items.size() == kLocalSuggestions) break;
    // Because the candidates are sorted, the copy that stays is the one with the highest score.
    if (!seen.insert(duplicate_key(c.s)).second) continue;
    answer.items.push_back(std::move(c.s));
  }

  if (wants_remote(env, typed, query, is_private)) {
    if (auto client = env.make_client()) {
      // These are neither ranked nor compared with the local items, so the answer can hold up to
      // nine.
      for (Suggestion& s : fetch_remote_suggestions(*client, env.service_origin, typed))
        answer.items.push_back(std::move(s));
    }
  }
  return answer;
}

std::string suggestions_json(const Suggestions& s) {
  json items = json::array();
  for (const Suggestion& i : s.items) {
    json item = {{"kind", i.kind}, {"title", i.title}, {"url", i.url}};
    // The false argument makes malformed text give a discarded value instead of an exception.
    if (i.sub_json) item["sub"] = json::parse(*i.sub_json, nullptr, false);
    items.push_back(std::move(item));
  }
  json out = {{"items", std::move(items)}, {"inline", nullptr}};
  if (s.inline_host) out["inline"] = *s.inline_host;
  return util::json_text(out);
}

std::vector<Suggestion> fetch_remote_suggestions(util::HttpClient& client,
                                                 const std::string& service_origin,
                                                 std::string_view typed,
                                                 std::chrono::milliseconds timeout) {
  util::HttpRequest req;
  req.url = service_origin + "/v1/search/suggest?q=" + util::percent_encode(typed);
  req.timeout = timeout;
  auto response = client.send(req);
  if (!response) return {};
  return parse_remote_suggestions(response->body, service_origin);
}

std::vector<Suggestion> parse_remote_suggestions(std::string_view body,
                                                 const std::string& service_origin) {
  // Parsing does not throw. A body that is not JSON gives a value that is no object and so ends in
  // an empty answer.
  const json doc = json::parse(body, nullptr, false);
  if (!doc.is_object()) return {};
  const auto items = doc.find("items");
  if (items == doc.end() || !items->is_array()) return {};
  std::vector<Suggestion> out;
  // The limit counts positions read, not items kept, so a skipped item is not replaced by a
  // fourth.
  for (std::size_t i = 0; i < std::min(items->size(), kRemoteItems); ++i) {
    const json& item = (*items)[i];
    if (!item.is_object()) continue;
    auto text = [&](const char* name) {
      auto it = item.find(name);
      return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string title = text("title");
    std::string url = text("url");
    // The origin is added before the https test, so a "/" path passes only if the service origin
    // is itself https.
    if (url.starts_with('/')) url = service_origin + url;
    if (title.empty() || !url.starts_with("https://")) continue;
    auto sub = item.find("sub");
    // A missing "sub" becomes the text "null", so suggestions_json writes the key for each service
    // item and leaves it out for local ones.
    out.push_back({"quillmark", title, url, sub == item.end() ? "null" : util::json_text(*sub)});
  }
  return out;
}

}  // namespace qm::browser
