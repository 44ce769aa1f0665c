// 50 MiB between a client and an engine of the bench's own on 127.0.0.1, once straight to the
// engine and once through the local document host's proxy: a download (the proxy copies the
// engine's answer as it comes) and an upload (the proxy holds the whole body before it sends it
// on). Throughput is the "bytes_per_second" column.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "local/local_program.h"
#include "local/transport/listener.h"
#include "local/transport/request_reader.h"

namespace {

using namespace qm::local;

constexpr std::size_t kBytes = std::size_t{50} << 20;

const std::string& payload() {
  static const std::string bytes = [] {
    std::string out(kBytes, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('a' + i % 26);
    return out;
  }();
  return bytes;
}

// GET: the payload. POST: reads the body whole, then answers its length.
class BlobEngine final : public ConnectionHandler {
 public:
  void handle(Connection& c) override {
    auto head = read_request_head(c);
    if (!head) return;
    const LocalRequest r = parse_request_head(std::move(head->head), std::move(head->rest));
    if (r.method == "GET") {
      c.write_all("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBytes) + "\r\n\r\n");
      c.write_all(payload());
    } else {
      const auto body = read_request_body(c, r, bodies_);
      const std::string text = std::to_string(body.bytes.size());
      c.write_all("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" +
                  text);
    }
    c.finish();
  }

 private:
  BodyBudget bodies_{std::size_t{256} << 20};
};

class EngineAt final : public qm::engine::HostEngine {
 public:
  explicit EngineAt(std::uint16_t port) : port_(port) {}
  std::optional<std::uint16_t> running_port() override { return port_; }
  qm::util::Result<std::uint16_t> wait_engine_ready() override { return port_; }

 private:
  std::uint16_t port_;
};

// The proxy asks no handle.
struct NoHandles final : LocalDocumentHandles {
  bool local_route_handle(std::string_view) override { return false; }
};

// The engine, and the host in front of it.
struct Bench {
  BlobEngine blobs;
  std::unique_ptr<Listener> engine = Listener::start(blobs).value();
  EngineAt at{engine->port()};
  NoHandles handles;
  std::ostringstream err;
  LocalProgram host{{.err = err, .user_name = "bench", .documents = handles, .engine = at}};
};

// One request on a connection of its own, read until the server closes: the answer's size and
// its first bytes.
struct Answer {
  std::size_t size = 0;
  std::string start;
};
Answer exchange(std::uint16_t port, const std::string& request, const std::string& body) {
  Answer out;
  auto connected = connect_loopback(port);
  if (!connected.connection) return out;
  Connection& c = *connected.connection;
  c.set_read_timeout(std::chrono::seconds(30));
  if (c.write_all(request) || c.write_all(body)) return out;
  std::string buffer;
  while (true) {
    buffer.clear();
    const auto read = c.read_some(buffer, 256 * 1024);
    if (read.error || read.bytes == 0) return out;
    if (out.start.size() < 256) out.start += buffer.substr(0, 256 - out.start.size());
    out.size += read.bytes;
  }
}

void run(benchmark::State& state, bool through_proxy, bool upload) {
  Bench bench;
  const std::uint16_t port = through_proxy ? bench.host.local_server_port() : bench.engine->port();
  const std::string request =
      std::string(upload ? "POST" : "GET") +
      " /docs/bench/blob HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
      (upload ? "Content-Length: " + std::to_string(kBytes) + "\r\n" : "") + "\r\n";
  static const std::string none;
  const std::string& body = upload ? payload() : none;
  for (auto _ : state) {
    const Answer answer = exchange(port, request, body);
    // The upload's answer ends with the length the engine got; the download's holds the payload.
    const bool whole = answer.start.starts_with("HTTP/1.1 200 ") &&
                       (upload ? answer.start.ends_with("\r\n\r\n" + std::to_string(kBytes))
                               : answer.size > kBytes);
    if (!whole) {
      state.SkipWithError("the answer came short");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void Download(benchmark::State& state, bool through_proxy) {
  run(state, through_proxy, false);
}
void Upload(benchmark::State& state, bool through_proxy) {
  run(state, through_proxy, true);
}

BENCHMARK_CAPTURE(Download, engine_directly, false)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Download, through_proxy, true)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Upload, engine_directly, false)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Upload, through_proxy, true)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
