#pragma once

#include "shell/settings/shell_app.h"
#include "util/result.h"
#include "util/url.h"

namespace qm::shell {

// Hands the URL to the system opener when its scheme may leave the app (tel, http, https,
// mailto); fails for a refused scheme and when the system has no app for it. UI thread.
util::Status hand_url_to_system(ShellApp& app, const util::Url& url);

// hand_url_to_system where no one is told of a failure.
void open_url_external(ShellApp& app, const util::Url& url);

}  // namespace qm::shell
