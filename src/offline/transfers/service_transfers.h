#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/http_client.h"
#include "util/result.h"

// The requests to the service that the sync pass and the conflict answers are built from. Each
// runs to its end on the calling thread and touches no offline state. `origin` is the service
// origin ("https://host"), `cookie` the session cookie header.
namespace qm::offline {

struct StatusAnswer {
  enum class Kind { signed_in, unauthorized, failed };
  Kind kind = Kind::failed;
  std::uint32_t hours = 24;  // 1 to 24, when signed in
};

struct WriteBackOutcome {
  enum class Kind { saved, conflict, error };
  Kind kind = Kind::error;
  std::string text;  // the new version (may be empty) when saved, the error text on error
};

struct CloudDownload {
  std::string version;
  std::string bytes;
};

// The largest document the program opens or sends; a service answer beyond it is refused.
inline constexpr std::size_t kMaxServiceBody = 52428800;  // 50 MiB

// What bounds every exchange: a peer that sends and takes nothing for `stall` (an exchange with a
// time-out of its own is bound by that instead), an answer larger than `max_body`, and a quit
// (`stop` true), which ends what runs.
struct TransferLimits {
  std::chrono::seconds stall{60};
  std::size_t max_body = kMaxServiceBody;
  const std::atomic<bool>* stop = nullptr;
};

// A header value as a version text: every byte HT or 32..126, otherwise the empty text.
std::string version_text(const std::string* header_value);

// The grace hours of a 2xx status body: "offline_grace_hours" as a non-negative integer, 0 as 1,
// above 24 as 24; 24 for every other body.
std::uint32_t grace_hours_of(const std::string& body);

// An assistant answer of `status` (below 500, or 503) as compact JSON: the body, or an empty
// object when it is not JSON; an object gets "__status".
std::string assistant_answer(long status, const std::string& body);

// Reachable: any answer below 500, or 503.
bool probe_office_health(util::HttpClient& client, const std::string& origin,
                         const TransferLimits& limits = {});

StatusAnswer fetch_docs_ai_status(util::HttpClient& client, const std::string& origin,
                                  const std::string& cookie, const TransferLimits& limits = {});

// The answer as compact JSON, with "__status" set when it is an object; "HTTP n" for a status of
// 500 and above other than 503.
util::Result<std::string> run_docs_ai(util::HttpClient& client, const std::string& origin,
                                      const std::string& cookie, const std::string& body_json,
                                      const TransferLimits& limits = {});

util::Result<CloudDownload> download_cloud_file(util::HttpClient& client, const std::string& origin,
                                                const std::string& cookie, std::string_view id,
                                                const TransferLimits& limits = {});

util::Status upload_cloud_copy(util::HttpClient& client, const std::string& origin,
                               const std::string& cookie, std::string_view name,
                               std::string_view bytes, const TransferLimits& limits = {});

// Open, file information, conflict test, write. The bytes are never sent when an earlier step
// fails or the conflict test fires.
WriteBackOutcome wopi_write_back(util::HttpClient& client, const std::string& origin,
                                 const std::string& cookie, std::string_view id,
                                 std::string_view bytes, std::string_view base_version, bool force,
                                 const TransferLimits& limits = {});

}  // namespace qm::offline
