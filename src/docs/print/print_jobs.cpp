/*
 * Holds the PDFs to print in a map under random ids, with one mutex around each access to the map
 * because requests may come on any thread.
 */
#include "docs/print/print_jobs.h"

#include "docs/state/random_token.h"
#include "docs/state/shown_name.h"

namespace qm::docs {

std::string print_window_title(const std::string& name) {
  return "Print \u2014 " + shown_name(name);
}

util::Result<std::string> PrintJobs::add(std::string pdf) {
  auto id = random_hex_token(12);
  if (!id) return util::fail(id.error());
  std::lock_guard lock(mutex_);
  jobs_[*id] = std::move(pdf);
  return *id;
}

platform::SchemeResponse PrintJobs::serve(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  // "/ab12.pdf" is looked up as "ab12"; a path without the ending finds the same job.
  if (path.ends_with(".pdf")) path.remove_suffix(4);
  platform::SchemeResponse r;
  {
    std::lock_guard lock(mutex_);
    if (auto it = jobs_.find(std::string(path)); it != jobs_.end()) {
      r.content_type = "application/pdf";
      r.headers.push_back({"cache-control", "no-store"});
      // Copied while the lock is held, so a `remove` right afterwards cannot take the bytes from
      // under the response.
      r.body = it->second;
      return r;
    }
  }
  r.status = 404;
  r.content_type = "text/plain";
  return r;
}

void PrintJobs::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  jobs_.erase(id);
}

}  // namespace qm::docs
