/*
 * Fetches a small file into memory under a size limit and a watch that can end the transfer. The
 * handlers only note what happened; the outcome is sorted out after the stream ends. A cancel or
 * an overlong body is reported first, then a bad HTTP status, then a stall or no answer at all,
 * and last the client's own error.
 */
#include "engine/pack/pack_fetch.h"

#include <optional>

namespace qm::engine {

util::Result<std::string> fetch_pack_bytes(util::HttpClient& client, const std::string& url,
                                           std::size_t limit, const char* too_long,
                                           TransferWatch& watch) {
  std::optional<long> status;
  std::string body;
  util::HttpStreamHandlers h;
  h.on_head = [&](const util::HttpResponseHead& head) {
    status = head.status;
    return head.status >= 200 && head.status <= 299;
  };
  h.on_data = [&](std::string_view chunk) {
    watch.saw_bytes();
    // The body never exceeds `limit`, so the subtraction cannot wrap: with 8 of 10 bytes held, a
    // chunk of 2 passes and 3 stops.
    if (chunk.size() > limit - body.size()) {
      watch.stop_too_long();
      return false;
    }
    body.append(chunk);
    return true;
  };
  h.on_request = [&] { watch.saw_bytes(); };
  h.on_wait = [&] { return watch.keep_going(); };
  auto result = client.stream({"GET", url}, h);
  switch (watch.stop()) {
    case TransferWatch::Stop::cancelled:
      return util::fail(kCancelled);
    case TransferWatch::Stop::too_long:
      return util::fail(too_long);
    default:
      break;
  }
  if (status && (*status < 200 || *status > 299))
    return util::fail("The pack is not available right now (HTTP " + std::to_string(*status) +
                      ").");
  if (!status || watch.stop() == TransferWatch::Stop::stalled)
    return util::fail("Could not reach Quillmark. Check your connection and try again.");
  if (!result) return util::fail(result.error().message);
  return body;
}

}  // namespace qm::engine
