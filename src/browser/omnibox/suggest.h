#pragma once

// The omnibox's suggestions while the person types: history, bookmarks and well-known sites,
// ranked, then up to three from the service. Blocking work (a file on first use, up to 1.2 s
// of network): never on the UI thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shields/api/shields_service.h"
#include "util/http_client.h"
#include "util/result.h"

namespace qm::browser {

struct Browser;
class SiteListCache;

inline constexpr std::chrono::milliseconds kRemoteSuggestTimeout{1200};
inline constexpr std::size_t kLocalSuggestions = 6;

struct Suggestion {
  std::string kind;  // "history", "bookmark", "site", or "quillmark" for the service's
  std::string title;
  std::string url;
  std::optional<std::string> sub_json;  // the service's: its "sub" as JSON text ("null" if none)
  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

struct Suggestions {
  std::vector<Suggestion> items;
  std::optional<std::string> inline_host;  // a host (without "www.") that begins with the text
  friend bool operator==(const Suggestions&, const Suggestions&) = default;
};

struct SuggestEnv {
  Browser& browser;
  SiteListCache& sites;
  shields::ShieldsService& shields;  // the data file of well-known sites
  std::string service_origin;        // no trailing "/"
  std::function<util::Result<util::HttpClient>()> make_client = [] { return util::http_client(); };
};

// The host of a URL without a leading "www."; empty when it does not parse or has none.
std::string url_host_key(std::string_view url);

// Never fails: a source that cannot be read adds nothing. Takes the history lock, then the
// bookmarks lock, one after the other.
Suggestions suggest(SuggestEnv& env, std::string_view typed, bool is_private);

// The chrome's answer: {"items": [{kind, title, url[, sub]}], "inline": host or null}.
std::string suggestions_json(const Suggestions& s);

// The service's suggestions for the typed text: GET "/v1/search/suggest?q=" with the text
// percent-encoded as typed, 1.2 s unless told otherwise, no cookie; the first three items with a
// title and an https URL ("/" paths on the service origin). Nothing on any failure.
std::vector<Suggestion> fetch_remote_suggestions(
    util::HttpClient& client, const std::string& service_origin, std::string_view typed,
    std::chrono::milliseconds timeout = kRemoteSuggestTimeout);
// The reading of its answer, whatever the status.
std::vector<Suggestion> parse_remote_suggestions(std::string_view body,
                                                 const std::string& service_origin);

}  // namespace qm::browser
