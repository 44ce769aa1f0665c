/*
 * Decides whether a call from a web view may act on a document, and on which one. The label and
 * page address are tested first, then the handle against the record of that label. Each refusal
 * gives the same error, so the page can't tell which test failed.
 */
#include "docs/commands/doc_caller.h"

#include "config/origin.h"
#include "core/commands/caller_checks.h"
#include "util/crypto.h"
#include "util/url.h"

namespace qm::docs {

util::Result<std::string> check_doc_caller(Docs& docs, local::LocalDocHost& host,
                                           const core::Caller& caller, std::string_view handle) {
  const std::string& label = caller.webview_label;
  if (label.size() < 4 || !label.starts_with(kDocPrefix)) return util::fail(core::kForbidden);
  if (!caller.url) return util::fail(core::kForbidden);
  const auto url = util::Url::parse(*caller.url);
  if (!url || url->pathname() != kDocPagePath) return util::fail(core::kForbidden);
  // Remembered for the last test: whether a page of the local host is allowed depends on the
  // record, which is not read yet.
  bool local = false;
  if (!config::is_service_page(*url)) {
    if (!host.is_local_server_url(*url)) return util::fail(core::kForbidden);
    local = true;
  }
  // Copied out so the comparison runs without the lock. An empty stored handle is refused by
  // itself, since an empty handle from the page would otherwise compare equal to it.
  std::string stored;
  bool local_engine = false;
  {
    auto open = docs.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return util::fail(core::kForbidden);
    stored = it->second.handle;
    local_engine = it->second.local_engine;
  }
  // Lengths first; then every byte, so the time says nothing of where a difference lies.
  if (stored.empty() ||
      !util::constant_time_equal(util::as_bytes(stored), util::as_bytes(handle))) {
    return util::fail(core::kForbidden);
  }
  if (local && !local_engine) return util::fail(core::kForbidden);
  return label;
}

}  // namespace qm::docs
