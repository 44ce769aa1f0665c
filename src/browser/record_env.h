#pragma once

#include <filesystem>
#include <string>

#include "browser/model/browser_env.h"

namespace qm::browser {

// The record's environment for the browser folder `dir` and its `host`, with what the browser's
// features hand the record filled in: the omnibox's test for searches that carried a typed path,
// the internal pages' test and the default bookmark tree, whose links go to `service_origin`.
BrowserEnv record_env(RecordHost& host, std::filesystem::path dir, std::string service_origin);

}  // namespace qm::browser
