/*
 * Cleans a navigation URL in passes, each working on the result of the one before: redirect
 * unwrapping, parameter removal, then list rewrites. Every pass returns none for "no change", and
 * the caller then keeps the URL it had. Nothing is stored between calls; the engines are only
 * borrowed for the call.
 */
#include "shields/cleaning/clean_url.h"

#include <string>
#include <string_view>

#include "shields/cleaning/redirect_wrappers.h"
#include "shields/cleaning/tracking_params.h"
#include "shields/lists/engine_set.h"
#include "util/form_urlencoded.h"
#include "util/text.h"
#include "util/url_percent.h"
#include "util/utf8.h"

namespace qm::shields {

namespace {

// The whole query as a URL: "%XX" decoded, "+" kept, bytes read as UTF-8.
std::string decode_raw_query(std::string_view query) {
  return util::utf8_valid(util::url_detail::percent_decode(query));
}

std::optional<std::string> destination(const util::Url& url, const RedirectWrapper& row) {
  const auto& query = url.query();
  if (!query) return std::nullopt;
  if (!row.param) return decode_raw_query(*query);
  // The first pair with the row's name wins, even if its value is empty; later duplicates are not
  // tried.
  for (auto& [name, value] : util::form_urlencoded_parse(*query)) {
    if (name == *row.param) return std::move(value);
  }
  return std::nullopt;
}

// The first rewrite of the privacy engine, else of the ads engine. A "rewrite" to the same URL
// is none: the policy would otherwise send the tab to its own URL again and again.
std::optional<util::Url> list_rewrite(const util::Url& url, const EngineSet& engines) {
  const std::string href = url.href();
  const auto request = filters::Request::make(href, href, "document", "GET");
  if (!request) return std::nullopt;
  for (const filters::Engine* engine : {&engines.privacy, &engines.ads}) {
    const auto result = engine->check(*request);
    if (!result.rewritten_url) continue;
    auto parsed = util::Url::parse(*result.rewritten_url);
    // A rewrite that does not parse or changes nothing falls through, so the ads engine can still
    // supply one.
    if (parsed && parsed->href() != href) return parsed;
  }
  return std::nullopt;
}

}  // namespace

std::optional<util::Url> unwrap_redirect(const util::Url& url) {
  const std::string host = util::ascii_lower(url.hostname());
  const std::string path = url.pathname();
  for (const RedirectWrapper& row : kRedirectWrappers) {
    if (!host_matches(host, row.host) || !path.starts_with(row.path_prefix)) continue;
    const auto text = destination(url, row);
    // A miss moves on to the next row: "google.com/url?url=..." has no "q", so the first row gives
    // nothing and the second unwraps it.
    if (!text) continue;
    auto parsed = util::Url::parse(*text);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) continue;
    return parsed;
  }
  return std::nullopt;
}

std::optional<util::Url> strip_tracking_params(const util::Url& url) {
  const auto& query = url.query();
  if (!query) return std::nullopt;
  util::FormPairs pairs = util::form_urlencoded_parse(*query);
  util::FormPairs kept;
  for (auto& pair : pairs) {
    if (keep_query_param(pair.first)) kept.push_back(std::move(pair));
  }
  // Equal counts mean nothing was removed. Returning none here keeps the query's original
  // spelling, which serializing again could alter, such as "%20" into "+".
  if (kept.size() == pairs.size()) return std::nullopt;
  util::Url out = url;
  out.set_search(kept.empty() ? std::string() : "?" + util::form_urlencoded_serialize(kept));
  return out;
}

std::optional<util::Url> clean_navigation_url(const util::Url& url, const EngineSet* engines) {
  if (url.hostname().empty() || url.href().size() > kMaxCleanedUrlBytes) return std::nullopt;
  std::optional<util::Url> changed;
  // Each round peels one wrapper, so a wrapper inside a wrapper takes two.
  for (int level = 0; level < kMaxUnwrapLevels; ++level) {
    auto inner = unwrap_redirect(changed ? *changed : url);
    if (!inner) break;
    changed = std::move(inner);
  }
  // Runs after unwrapping because a destination's own parameters are hidden while encoded inside
  // the wrapper: "q=https%3A%2F%2Fa.com%2F%3Futm_id%3D1" shows only "q" until then.
  if (auto stripped = strip_tracking_params(changed ? *changed : url))
    changed = std::move(stripped);
  if (engines) {
    if (auto rewritten = list_rewrite(changed ? *changed : url, *engines)) {
      changed = std::move(rewritten);
    }
  }
  return changed;
}

}  // namespace qm::shields
