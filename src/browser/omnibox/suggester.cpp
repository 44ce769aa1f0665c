/*
 * Answers each request from the browser state of that moment, while the site list stays cached in
 * the suggester between requests.
 */
#include "browser/omnibox/suggester.h"

#include "browser/omnibox/suggest.h"
#include "browser/state/browser_state.h"

namespace qm::browser {

std::string RecordSuggester::suggestions_json(const std::string& typed, bool is_private) {
  SuggestEnv env{*state_.browser_state(), sites_, shields_, service_origin_};
  return browser::suggestions_json(suggest(env, typed, is_private));
}

}  // namespace qm::browser
