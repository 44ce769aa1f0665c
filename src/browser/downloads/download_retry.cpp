/*
 * Resumes a failed download on a worker thread through an HTTP client. start_download_retry queues
 * run_download, which copies the entry's URL and path, measures the partial file and hands its
 * size to download_transfer as the offset. The transfer appends to the file or rewrites it, as the
 * server's status tells, and reports its counts back into the list. The outcome is then stored in
 * the entry, saved and shown on the pages.
 */
#include "browser/downloads/download_retry.h"
#include "browser/remote/user_agent.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "browser/downloads/download_list.h"
#include "browser/model/browser.h"
#include "browser/storage/browser_files.h"
#include "util/clock.h"
#include "util/url.h"
#include "util/worker_pool.h"

namespace qm::browser {

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be measured counts as 0 bytes, which makes the retry start from
// the beginning without a Range header.
std::uint64_t size_on_disk(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::optional<std::uint64_t> exact_length(const util::HttpHeaders& headers) {
  const std::string* value = util::find_header(headers, "content-length");
  // Only plain digits pass, because std::stoull would also take a leading sign or space and would
  // read "12abc" as 12. A number too large for it throws and counts as no length.
  if (!value || value->empty() || value->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  try {
    return std::stoull(*value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

struct Entry {
  std::string url, path;
  bool is_private = false;
};

// Copies what the retry needs, so that the long transfer runs without the downloads lock.
std::optional<Entry> entry_of(Browser& b, const std::string& id) {
  auto list = b.downloads.lock();
  for (Download& d : *list) {
    if (d.id != id) continue;
    d.state = "progress";
    return Entry{d.url, d.path, d.is_private};
  }
  return std::nullopt;
}

}  // namespace

util::Result<std::uint64_t> download_transfer(
    util::HttpClient& client, const std::string& url, const std::string& path, std::uint64_t offset,
    const std::optional<std::string>& cookie,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& report) {
  util::HttpRequest request;
  request.url = url;
  request.headers.push_back({"User-Agent", kDesktopUserAgent});
  if (offset > 0) request.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});
  if (cookie) request.headers.push_back({"Cookie", *cookie});
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRetryTimeout);

  // The handlers put their own reason here before they return false to stop the stream. It is
  // checked ahead of the client's result, so the caller gets that reason rather than the client's
  // error.
  std::string failure;
  std::ofstream out;
  std::uint64_t count = 0;
  std::uint64_t total = 0;
  auto last_report = std::chrono::steady_clock::now();

  util::HttpStreamHandlers handlers;
  handlers.on_head = [&](const util::HttpResponseHead& head) {
    std::uint64_t start = 0;
    if (head.status == 206) {
      start = offset;
    } else if (head.status != 200) {
      failure = "HTTP " + std::to_string(head.status);
      return false;
    }
    const auto length = exact_length(head.headers);
    // The length of a 206 covers only the remaining part: offset 600 and length 400 give a total
    // of 1000. A total of 0 stands for an unknown length.
    total = length ? start + *length : 0;
    count = start;
    report(start, total);
    // 206 continues the partial file; 200 starts it again.
    out.open(path,
             std::ios::binary | std::ios::out | (start > 0 ? std::ios::app : std::ios::trunc));
    if (!out) {
      failure = std::strerror(errno);
      return false;
    }
    return true;
  };
  handlers.on_data = [&](std::string_view chunk) {
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out) {
      failure = std::strerror(errno);
      return false;
    }
    count += chunk.size();
    const auto now = std::chrono::steady_clock::now();
    // Limits the reports, since chunks can arrive far more often than the pages need. The last
    // bytes may go unreported; the returned count includes them.
    if (now - last_report > kRetryReportEvery) {
      last_report = now;
      report(count, std::nullopt);
    }
    return true;
  };

  auto result = client.stream(request, handlers);
  out.close();
  if (!failure.empty()) return util::fail(failure);
  if (!result) return util::fail(result.error().message);
  // 700 bytes of a stated 1000 end here. The partial file stays on disk, so another retry can
  // continue at 700.
  if (total > 0 && count < total) return util::fail("incomplete");
  return count;
}

void run_download(Browser& b, const RetryEnv& env, const std::string& id) {
  auto entry = entry_of(b, id);
  if (!entry) return;
  env.refresh_pages();

  std::optional<std::string> cookie;
  if (!entry->is_private) {
    auto url = util::Url::parse(entry->url);
    if (url && !url->hostname().empty()) cookie = env.cookie_header(entry->url);
  }
  const std::uint64_t offset = size_on_disk(entry->path);

  // Measures the file again, because the transfer may have lengthened it or started it over since
  // `offset` was read.
  auto finish_failed = [&] {
    (void)set_download_state(b, id, "failed", size_on_disk(entry->path));
    save_downloads(b);
    env.refresh_pages();
  };
  auto client = env.make_client();
  if (!client) return finish_failed();

  auto reached = download_transfer(*client, entry->url, entry->path, offset, cookie,
                                   [&](std::uint64_t bytes, std::optional<std::uint64_t> total) {
                                     update_download_progress(b, id, bytes, total);
                                     // Only the report on the head carries a total, and the pages
                                     // were refreshed shortly before it. The later, spaced-out
                                     // reports carry none and refresh them.
                                     if (!total) env.refresh_pages();
                                   });
  if (!reached) return finish_failed();

  (void)set_download_state(b, id, "done", *reached);
  const fs::path name = fs::path(entry->path).filename();
  env.notify("Download complete", (name.empty() ? "File" : name.string()) + " saved to Downloads");
  save_downloads(b);
  env.refresh_pages();
}

// The task holds `b` by reference, so the browser must outlive it. On false the entry is
// untouched: one already claimed stays "progress" until the caller changes it.
bool start_download_retry(util::WorkerPool& pool, Browser& b, RetryEnv env, const std::string& id) {
  try {
    (void)pool.spawn_blocking([&b, env = std::move(env), id] { run_download(b, env, id); });
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qm::browser
