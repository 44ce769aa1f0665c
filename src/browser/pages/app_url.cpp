#include "browser/pages/app_url.h"

#include "config/origin.h"

namespace qm::browser {

// The browser asks the same question as the permission table, so it has the same answer.
bool is_app_url(const util::Url& url) {
  return config::is_app_page(url);
}

}  // namespace qm::browser
