#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "browser/downloads/download_list.h"
#include "browser/model/browser.h"
#include "browser/pageops/op_helpers.h"

namespace qm::browser::pageops {

namespace {

std::optional<std::string> path_of(Browser& b, const std::string& id) {
  auto list = b.downloads.lock();
  for (const Download& d : *list)
    if (d.id == id) return d.path;
  return std::nullopt;
}

// Hands the entry's file to `action` on the UI thread when the file is there; reports nothing.
core::Answer with_file(PageOpContext& c, const OpArgs& args,
                       const std::function<void(const std::string&)>& action) {
  auto path = path_of(c.browser, args.text("id"));
  std::error_code ec;
  if (path && !path->empty()) {
    (void)std::filesystem::status(*path, ec);
    if (!ec) (void)c.host.post_ui([action, file = *path] { action(file); });
  }
  return null_answer();
}

}  // namespace

core::Answer op_downloads(PageOpContext& c, const OpArgs&) {
  return core::Answer::json(downloads_list(c.browser));
}

core::Answer op_download_open(PageOpContext& c, const OpArgs& args) {
  return with_file(c, args, [&host = c.host](const std::string& file) { host.open_file(file); });
}

core::Answer op_download_reveal(PageOpContext& c, const OpArgs& args) {
  return with_file(c, args, [&host = c.host](const std::string& file) { host.reveal_file(file); });
}

core::Answer op_download_remove(PageOpContext& c, const OpArgs& args) {
  remove_download(c.browser, args.text("id"));
  return null_answer();
}

// The entry turns to "progress" before the transfer starts, so a second click finds nothing to
// retry: two transfers into one file would corrupt it.
core::Answer op_download_retry(PageOpContext& c, const OpArgs& args) {
  const std::string id = args.text("id");
  bool started = claim_download_retry(c.browser, id);
  if (started && !c.host.start_download_retry(id)) {
    (void)set_download_state(c.browser, id, "failed", std::nullopt);
    started = false;
  }
  return core::Answer::json(started ? R"({"started":true})" : R"({"started":false})");
}

}  // namespace qm::browser::pageops
