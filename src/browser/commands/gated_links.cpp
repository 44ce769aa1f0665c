/*
 * Fills a BrowserLinks value with four callbacks: three call the offline gate directly, and the
 * address opener goes through BrowserRuntime.
 */
#include "browser/commands/gated_links.h"

namespace qm::browser {

BrowserLinks gated_browser_links(core::App& app, offline::OfflineRuntime& gate,
                                 BrowserRuntime& runtime) {
  BrowserLinks links;
  // The callbacks keep references, so app, gate and runtime must outlive the returned links and
  // their copies.
  links.open_browser_window_gated = [&app, &gate](const std::optional<std::string>& url,
                                                  bool is_private) {
    gate.open_browser_window_gated(app, is_private, url);
  };
  links.show_browser_gated = [&app, &gate] { gate.show_browser_gated(app); };
  links.request_open_url = [&app, &runtime](const std::string& url) {
    runtime.request_open_url(app, url);
  };
  links.open_local_file_gated = [&app, &gate](const std::filesystem::path& path) {
    gate.open_local_file_gated(app, {path.string()});
  };
  return links;
}

}  // namespace qm::browser
