#pragma once

#include <string>

#include "browser/model/settings.h"
#include "browser/pageops/page_op_context.h"

namespace qm::browser {

// The new-tab page's answer {private, settings, hero, today} from the two service bodies, which
// are outside input: anything that is not the expected JSON gives nulls. The hero picture's
// `src` counts only as a path on the service ("/" and no second "/" after it), so the page never
// loads a picture from another host.
std::string newtab_answer(bool is_private, const Settings& settings,
                          const std::string& service_origin, const NewtabBodies& bodies);

}  // namespace qm::browser
