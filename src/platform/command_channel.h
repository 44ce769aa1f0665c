#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url_scheme.h"
#include "util/result.h"

namespace qm::platform {

// The page-side entry point, installed in every top-frame document of every web view:
//   window.__QM_INVOKE__(command, args[, headers]) args: a JSON-able object (or omitted)
//   window.__QM_INVOKE__(command, bytes, headers) bytes: ArrayBuffer or typed array (raw body)
//   window.__QM_INVOKE__(command, response, headers) the body of a Response, sent as it arrives
//   window.__QM_INVOKE__(command, request, headers[, take]) a Request of the page's own origin,
//       a GET or a POST without a body, fetched by the backend with the cookies of the page's
//       session (over http and https; the bridge fetches the backend's own schemes) and its
//       answer's body handed on as it arrives, which spares the web process a copy of it; any
//       other request is refused with "invalid body"; `take` maps call headers to the
//       response headers that set them. An answer that is no success rejects with "fetch
//       failed: HTTP <status>[ <error code>]", a request that fails with "fetch failed".
// Answers a promise that resolves with the command's JSON value or rejects with the plain error
// string.
inline constexpr const char* kInvokeEntryPoint = "__QM_INVOKE__";
// Largest raw body a page may send.
inline constexpr std::size_t kMaxRawBody = 100u * 1024 * 1024;
// Largest JSON arguments: the largest body as Base64, and a little more.
inline constexpr std::size_t kMaxArgsText = (kMaxRawBody + 2) / 3 * 4 + 4096;

// A raw body the backend has not read: large bodies travel beside the call, not inside it, and
// are read where the command runs, never on the UI thread. One reader at a time.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Up to room.size() bytes; 0 at the end; the error text when the read failed.
  virtual util::Result<std::size_t> read(std::span<char> room) = 0;
  // The length the page declared, when it did: room to reserve, never trusted as the length.
  virtual std::optional<std::uint64_t> declared_length() const = 0;
};

// A body already in memory, as a stream (the fake backend's, and tests').
std::shared_ptr<BodyStream> memory_body_stream(std::string bytes);

// Hands on each piece of a body as it is read (on the reading thread), before the next is read.
using BodyPieces = std::function<void(std::span<const std::uint8_t>)>;

// The whole stream, refused with "too large" as soon as it passes `max`; every piece goes to
// `pieces` too, when given.
util::Result<std::vector<std::uint8_t>> read_body_stream(BodyStream& body,
                                                         std::size_t max = kMaxRawBody,
                                                         const BodyPieces& pieces = {});

// One page call, built by the backend; labels and URL come from the backend's own records.
struct PageCall {
  std::string web_view_label;
  std::string window_label;
  std::string page_url;  // committed URL of the calling top document
  std::string command;
  // JSON text of the arguments ("{}" when none), or the raw body with its request headers: in
  // `body`, or unread in `body_stream`.
  std::string args_json = "{}";
  bool raw = false;
  std::string body;
  std::shared_ptr<BodyStream> body_stream;
  Headers headers;
};

// Carries the one answer of a page call back to the page. Copies share one answer: the first
// resolve or reject wins, later ones are ignored. Callable from any thread. When the last copy
// goes away unanswered, the page's call is rejected with "no answer", or with the text given to
// reject_unanswered_with.
class Reply {
 public:
  using Deliver = std::function<void(bool ok, std::string text)>;
  explicit Reply(Deliver deliver);
  Reply() = default;

  void resolve(std::string json) const;
  void reject(std::string error) const;
  bool answered() const;
  // Set before the reply is handed on; copies share it.
  void reject_unanswered_with(std::string error) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using CommandHandler = std::function<void(PageCall call, Reply reply)>;

// The origin a page call is checked against: util::url_origin of a URL written out in full as
// "scheme://host...", so scheme and host lower-cased and a default port dropped. nullopt for
// every other text (data:, about:, blob:, file:, "https:host", "https:///host"), which never
// matches an origin.
std::optional<std::string> url_origin(std::string_view url);
bool same_origin(std::string_view a, std::string_view b);

// Bytes that crossed the page boundary as an "x-user-defined" decoded string, in UTF-8: ASCII
// stands for itself and U+F780..U+F7FF for the bytes 0x80..0xFF. nullopt for anything else.
std::optional<std::string> decode_byte_string(std::string_view utf8);

}  // namespace qm::platform
