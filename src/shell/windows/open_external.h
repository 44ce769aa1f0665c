#pragma once

#include "shell/shell_app.h"
#include "util/url.h"

namespace qm::shell {

// Hands the URL to the system opener when its scheme may leave the app (tel, http, https,
// mailto); a refused scheme and an opener failure are both ignored. UI thread.
void open_url_external(ShellApp& app, const util::Url& url);

}  // namespace qm::shell
