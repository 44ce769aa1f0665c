#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/command_channel.h"

namespace qm::core {

// What a command answers: a JSON value (as text) or an error text.
struct Answer {
  bool ok = true;
  std::string text;  // JSON when ok, the error text otherwise

  static Answer json(std::string value) { return {true, std::move(value)}; }
  static Answer null() { return {true, "null"}; }
  static Answer error(std::string message) { return {false, std::move(message)}; }
  bool operator==(const Answer&) const = default;
};

inline constexpr char kNoAnswer[] = "command ended without an answer";

// The one-shot answer of a call that reached the commands: the page's reply, answered at most
// once. Dropped without an answer, the call is rejected with kNoAnswer, so that the page is never
// left waiting.
class Resolver {
 public:
  Resolver() = default;
  explicit Resolver(platform::Reply reply) : reply_(std::move(reply)) {
    reply_.reject_unanswered_with(kNoAnswer);
  }
  Resolver(Resolver&&) noexcept = default;
  Resolver& operator=(Resolver&&) noexcept = default;
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // Later answers after the first are ignored.
  void answer(Answer a);
  void resolve(std::string json) { answer(Answer::json(std::move(json))); }
  void reject(std::string error) { answer(Answer::error(std::move(error))); }
  bool answered() const { return reply_.answered(); }

 private:
  platform::Reply reply_;
};

// What the stand-ins of subsystems that are not built yet answer.
inline constexpr char kUnavailable[] = "unavailable";

// The calling web view, as the native side knows it (never as the page claims it).
struct Caller {
  std::string webview_label;
  std::string window_label;
  // The web view's committed URL when the call arrived; nothing when it could not be read.
  std::optional<std::string> url;
};

// One call, as the command channel delivers it.
struct Invocation {
  std::string command;
  Caller caller;
  // JSON text of the named arguments, or the raw bytes of a body: in `payload`, or still to be
  // read from `body_stream` (off the UI thread).
  bool raw_body = false;
  std::string payload;
  std::shared_ptr<platform::BodyStream> body_stream;
  std::vector<std::pair<std::string, std::string>> headers;
  Resolver resolver;

  // A request header by name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
};

}  // namespace qm::core
