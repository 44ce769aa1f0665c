/*
 * Does one HTTP request over a fresh loopback connection and returns the status and the decoded
 * body. The whole answer is collected in memory first, then split at the blank line and, if
 * chunked, decoded.
 */
#include "local/proxy/engine_exchange.h"

#include "local/transport/chunked.h"
#include "local/transport/connection.h"
#include "util/text.h"
#include "util/utf8.h"

namespace qm::local {
namespace {

// "HTTP/1.1 200 OK" gives 200: the text between the first two spaces, digits only.
std::uint16_t status_of(std::string_view head) {
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return 0;
  std::string_view code = line.substr(first + 1);
  code = code.substr(0, code.find(' '));
  // Five digits reach 99999 at most, so the sum cannot overflow before the check against 65535.
  if (code.empty() || code.size() > 5) return 0;
  unsigned value = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value > 65535 ? 0 : static_cast<std::uint16_t>(value);
}

}  // namespace

util::Result<EngineAnswer> engine_http_request(std::uint16_t port, std::string_view head,
                                               std::string_view body,
                                               std::chrono::seconds timeout) {
  auto connected = connect_loopback(port);
  if (!connected.connection) return util::fail(connected.error);
  Connection& engine = *connected.connection;
  engine.set_read_timeout(timeout);
  if (auto error = engine.write_all(head)) return util::fail(*error);
  if (auto error = engine.write_all(body)) return util::fail(*error);
  std::string bytes;
  while (true) {
    const auto read = engine.read_some(bytes, 64 * 1024);
    if (read.error) return util::fail(*read.error);
    // The engine's close marks the end of the answer, so `head` should carry "Connection: close";
    // on a connection left open this loop would keep waiting for more.
    if (read.bytes == 0) break;
    // Tested after each read, so the buffer may pass the limit by one read before the exchange is
    // given up.
    if (bytes.size() > kMaxEngineAnswer) return util::fail("answer too large");
  }
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return util::fail("bad response");
  const std::string answer_head = util::utf8_valid(std::string_view(bytes).substr(0, end + 4));
  EngineAnswer answer;
  answer.status = status_of(answer_head);
  answer.body = bytes.substr(end + 4);
  // Header names ignore case, so the head is lowered before the search.
  if (util::ascii_lower(answer_head).find("transfer-encoding: chunked") != std::string::npos) {
    auto chunked = parse_chunked(answer.body);
    if (chunked.state == ChunkedBody::State::bad_chunk) return util::fail("bad chunk");
    // The engine has already closed, so a body that still needs more was cut short.
    if (chunked.state == ChunkedBody::State::needs_more) return util::fail("bad chunked body");
    answer.body = std::move(chunked.body);
  }
  return answer;
}

}  // namespace qm::local
