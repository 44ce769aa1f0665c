/*
 * Rebuilds a URL without the query parameters that the filters remove. The query is cut at each
 * "&", and a piece is decoded only to be tested, so what stays keeps its original bytes and order.
 * A piece goes as soon as one filter claims it. The result is nullopt when nothing was removed,
 * which tells the caller that the URL stands as it was.
 */
#include "shields/filters/removeparam.h"

#include <re2/re2.h>

#include <vector>

#include "util/form_urlencoded.h"

namespace qm::shields::filters {
namespace {

bool removes(const FilterExtras& f, const std::string& name, const std::string& pair) {
  if (f.removeparam.empty()) return true;
  bool hit = f.removeparam_regex
                 ? re2::RE2::PartialMatch(pair, *f.removeparam_regex)
                 : name == std::string_view(f.removeparam).substr(f.removeparam_negated ? 1 : 0);
  // With "~id", the name id hits and is kept, while any other name misses and is removed.
  return hit != f.removeparam_negated;
}

}  // namespace

std::optional<std::string> remove_query_params(std::string_view url,
                                               std::span<const FilterExtras* const> filters) {
  // The fragment comes off first, so that a "?" inside it is not taken for the query's start.
  std::size_t hash = url.find('#');
  std::string_view before_fragment = url.substr(0, hash);
  std::size_t question = before_fragment.find('?');
  if (question == std::string_view::npos || filters.empty()) return std::nullopt;
  std::string_view query = before_fragment.substr(question + 1);

  std::vector<std::string_view> kept;
  bool removed = false;
  bool kept_any = false;
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    bool drop = false;
    if (!piece.empty()) {
      auto pairs = util::form_urlencoded_parse(piece);
      std::string name = pairs.empty() ? std::string() : pairs[0].first;
      std::string pair = pairs.empty() ? std::string() : name + "=" + pairs[0].second;
      for (const FilterExtras* f : filters) {
        if (removes(*f, name, pair)) {
          drop = true;
          break;
        }
      }
    }
    if (drop) {
      removed = true;
    } else {
      kept.push_back(piece);
      kept_any = kept_any || !piece.empty();
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!removed) return std::nullopt;
  std::string out(url.substr(0, question));
  // If only empty pieces remain, the "?" goes as well: "/p?&a=1" without a becomes "/p".
  if (kept_any) {
    out += '?';
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i) out += '&';
      out += kept[i];
    }
  }
  if (hash != std::string_view::npos) out += url.substr(hash);
  return out;
}

}  // namespace qm::shields::filters
