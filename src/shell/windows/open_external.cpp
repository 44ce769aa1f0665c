/*
 * Checks a URL's scheme before the system opener sees it, so a refused scheme fails with a message
 * and starts no app.
 */
#include "shell/windows/open_external.h"

#include "platform/opener.h"
#include "shell/windows/url_rules.h"

namespace qm::shell {

util::Status hand_url_to_system(ShellApp& app, const util::Url& url) {
  if (!external_scheme_allowed(url))
    return util::fail("no app may open a " + url.scheme() + " link");
  return app.platform.opener.open_url(url.href());
}

void open_url_external(ShellApp& app, const util::Url& url) {
  (void)hand_url_to_system(app, url);
}

}  // namespace qm::shell
