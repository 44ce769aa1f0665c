#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "browser/remote/user_agent.h"
#include "util/http_client.h"
#include "util/result.h"

namespace qm::util {
class WorkerPool;
}

namespace qm::browser {

struct Browser;

inline constexpr std::chrono::seconds kRetryTimeout{21'600};
inline constexpr std::chrono::milliseconds kRetryReportEvery{500};

// What a retry needs beyond the record. Every member may be called from the retry's thread.
struct RetryEnv {
  // The cookie header the data store shared with the app windows holds for exactly this URL
  // (so no Secure cookie for an http URL); none when it holds none.
  std::function<std::optional<std::string>(const std::string& url)> cookie_header =
      [](const std::string&) { return std::optional<std::string>(); };
  std::function<void()> refresh_pages = [] {};
  std::function<void(const std::string& title, const std::string& body)> notify =
      [](const std::string&, const std::string&) {};
  std::function<util::Result<util::HttpClient>()> make_client = [] { return util::http_client(); };
};

// Transfers `url` into `path` from `offset` on: a 200 rewrites the file from its start, a 206
// continues it at the offset, any other status fails with "HTTP " and the number. `report` gets
// the start position and the total once the head is in (the total 0 without an exact length),
// then the bytes reached about every kRetryReportEvery. Answers the bytes reached (start
// position plus bytes received), or the error text; a body shorter than its stated length is
// "incomplete". The cookie header goes to `url`'s origin only, never on after a redirect to
// another one.
util::Result<std::uint64_t> download_transfer(
    util::HttpClient& client, const std::string& url, const std::string& path, std::uint64_t offset,
    const std::optional<std::string>& cookie,
    const std::function<void(std::uint64_t bytes, std::optional<std::uint64_t> total)>& report);

// Retries the download with this id on the calling thread (the entry is "progress" already,
// claimed by the downloads page): resumes from the size of the partial file, then "done" with a
// notice or "failed" with the bytes on disk, saves the list and refreshes the pages. Private
// entries send no cookie. An id no longer in the list does nothing.
void run_download(Browser& browser, const RetryEnv& env, const std::string& id);

// Runs run_download on a blocking thread of `pool`; false when it cannot be started.
bool start_download_retry(util::WorkerPool& pool, Browser& browser, RetryEnv env,
                          const std::string& id);

}  // namespace qm::browser
