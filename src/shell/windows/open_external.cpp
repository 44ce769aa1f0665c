#include "shell/windows/open_external.h"

#include "platform/opener.h"
#include "shell/windows/url_rules.h"

namespace qm::shell {

void open_url_external(ShellApp& app, const util::Url& url) {
  if (!external_scheme_allowed(url)) return;
  (void)app.platform.opener.open_url(url.href());
}

}  // namespace qm::shell
