#include "local/proxy/engine_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <cerrno>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "local/proxy/forward_head.h"
#include "local/transport/request_reader.h"
#include "local/transport/response_writer.h"
#include "util/text.h"

namespace qm::local {
namespace {

// Copies what `from` sends to `to` until `from` ends or fails.
void copy_all(Connection& from, Connection& to) {
  std::string buffer;
  while (true) {
    buffer.clear();
    const auto read = from.read_some(buffer, 64 * 1024);
    if (read.error || read.bytes == 0) return;
    if (to.write_all(buffer)) return;
  }
}

// The body as one chunk and the last one, for a head that still says "chunked".
std::string one_chunk(const std::string& body) {
  std::ostringstream size;
  size << std::hex << body.size();
  std::string out;
  if (!body.empty()) out = size.str() + "\r\n" + body + "\r\n";
  return out + "0\r\n\r\n";
}

// Waits until the engine has something to say: false when `limit` passed first, or the client
// closed its side or reset the connection (nobody is left to answer).
bool engine_speaks(Connection& engine, Connection& client, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto end_by = Clock::now() + limit;
  bool watch_client = true;
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_by - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p[2] = {{engine.fd(), POLLIN, 0}, {client.fd(), POLLIN | POLLRDHUP, 0}};
    const int n = ::poll(p, watch_client ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (p[0].revents != 0) return true;
    if (p[1].revents & (POLLHUP | POLLERR | POLLRDHUP)) return false;
    char c;
    const ssize_t peeked = ::recv(client.fd(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked == 0) return false;
    // Bytes ahead of the answer stay unread; only the engine is watched from here on.
    watch_client = false;
  }
}

// A half-closed engine that never ends its side would hold a session, and the exit, for good.
constexpr std::chrono::seconds kSessionDrain{5};

}  // namespace

void LocalEngineProxy::proxy(Connection& client, const LocalRequest& request) {
  const auto port = engine_.running_port();
  if (!port) {
    write_json_error(client, 503, "office_unavailable");
    return;
  }
  const bool upgrade = header_value(request, "upgrade").has_value();
  if (upgrade && (header_value(request, "Content-Length").value_or("0") != "0" ||
                  header_value(request, "Transfer-Encoding"))) {
    // Its body would never be read: the engine would wait for it, and this place with it.
    write_json_error(client, 400, "bad_request");
    return;
  }
  RequestBody body;
  std::string sent_body;
  if (!upgrade) {
    body = read_request_body(client, request, bodies_);
    if (body.error) {
      if (*body.error == "body too large") write_json_error(client, 413, "too_large");
      return;
    }
    const auto encoding = header_value(request, "Transfer-Encoding");
    const bool chunked =
        encoding && util::ascii_lower(*encoding).find("chunked") != std::string::npos;
    sent_body = chunked ? one_chunk(body.bytes) : std::move(body.bytes);
  }
  auto connected = connect_loopback(*port);
  if (!connected.connection) return;
  Connection& engine = *connected.connection;
  // A stop of the host cuts the engine's side too, whatever the engine does with it.
  struct Partnered {
    Connection& client;
    ~Partnered() { client.set_partner(nullptr); }
  } partnered{client};
  client.set_partner(&engine);
  const std::string head = upgrade ? request.head : forward_request_head(request.head);
  if (engine.write_all(head) || engine.write_all(sent_body)) return;

  if (!engine_speaks(engine, client, read_timeout_)) {
    client.cut();
    return;
  }
  auto answer = read_request_head(engine, read_timeout_, kEngineHeadDeadline);
  if (!answer) {
    client.cut();
    return;
  }
  if (!(upgrade && is_switching_protocols(answer->head))) {
    if (client.write_all(forward_request_head(answer->head)) || client.write_all(answer->rest))
      return;
    copy_all(engine, client);
    client.finish();
    return;
  }
  // Switched: the editor's session lives as long as the engine keeps it, however quiet.
  client.mark_session();
  engine.clear_read_timeout();
  client.clear_read_timeout();
  if (client.write_all(answer->head) || client.write_all(answer->rest)) return;
  if (!request.rest.empty() && engine.write_all(request.rest)) return;
  std::mutex mutex;
  std::condition_variable ended;
  bool engine_ended = false;
  std::thread pump([&] {
    copy_all(client, engine);
    engine.stop_sending();
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, kSessionDrain, [&] { return engine_ended; })) engine.cut();
  });
  copy_all(engine, client);
  {
    std::lock_guard lock(mutex);
    engine_ended = true;
  }
  ended.notify_all();
  client.cut();
  engine.cut();
  pump.join();
}

}  // namespace qm::local
