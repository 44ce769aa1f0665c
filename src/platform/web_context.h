#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/command_channel.h"
#include "platform/content_filters.h"
#include "platform/url_scheme.h"

namespace qm::platform {

// Whether the web processes of the pages run in the engine's sandbox, which keeps them from the
// person's files; when not, the reason.
struct WebSandbox {
  bool on = false;
  std::string off_reason;
};

// What every web view shares: custom URL schemes and the one command handler.
class WebContext {
 public:
  virtual ~WebContext() = default;

  // Register before the first web view loads a URL of the scheme. False when the scheme is taken
  // or the name is not a valid scheme.
  virtual bool register_scheme(const std::string& scheme, SchemeHandler handler,
                               SchemeFlags flags = {}) = 0;
  // Page calls whose bridge-reported origin matches the caller's committed URL. One handler; a
  // later call replaces it. Without a handler every call is rejected with "unknown command".
  virtual void set_command_handler(CommandHandler handler) = 0;
  // The store of compiled content-blocking lists in `folder` (made when missing).
  virtual std::unique_ptr<ContentFilterStore> open_filter_store(const std::string& folder) = 0;
  // Removes the cookies, caches and site storage of one data store: a private session's, by its
  // name, or for an empty name the persistent one of the app windows. What belongs to the hosts
  // of `keep_origins` stays. `done` runs later on the UI thread, true once the store is cleared
  // (a session that is not alive has nothing to clear). UI thread.
  virtual void clear_website_data(const std::string& private_session,
                                  const std::vector<std::string>& keep_origins,
                                  std::function<void(bool ok)> done) = 0;
  // Decided when the backend starts, before the first web process.
  virtual WebSandbox sandbox() const = 0;
  // The views of `group` (WebViewOptions::process_group) share a web process at most this many
  // to one; the next view starts another process, which the views after it join. Without a
  // bound (or with 0) the group has one process. Views made later follow it. UI thread.
  virtual void limit_process_group(const std::string& group, std::size_t views_per_process) = 0;
};

}  // namespace qm::platform
