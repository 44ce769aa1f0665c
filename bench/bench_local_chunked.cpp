// A chunked request body of 8 to 32 MiB in 64 KiB chunks, read by the local host's body reader
// over a socket pair. Its time grows with the body's length, not with its square.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "local/transport/body_budget.h"
#include "local/transport/connection.h"
#include "local/transport/local_request.h"
#include "local/transport/request_reader.h"

namespace {

using namespace qm::local;

// Sends whole pieces only, so the body is rounded up: a total of 100000 gives two chunks, 131072
// bytes. The size line is hexadecimal, "10000" for 65536.
std::string chunked(std::size_t total) {
  const std::string piece(64 * 1024, 'c');
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  std::string out;
  out.reserve(total + total / 8);
  for (std::size_t sent = 0; sent < total; sent += piece.size()) out += size + piece + "\r\n";
  return out + "0\r\n\r\n";
}

void ChunkedBody(benchmark::State& state) {
  const std::size_t total = static_cast<std::size_t>(state.range(0)) << 20;
  const std::string wire = chunked(total);
  BodyBudget budget(std::size_t{256} << 20);
  for (auto _ : state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      state.SkipWithError("socketpair");
      return;
    }
    Connection reader(fds[0]);
    auto writer = std::make_unique<Connection>(fds[1]);
    // The body is far larger than a socket buffer, so writing it on the reading thread would block
    // with nobody to drain it.
    std::thread send([&] {
      writer->write_all(wire);
      writer.reset();
    });
    // The head is parsed from a string; only the body crosses the socket.
    const LocalRequest request =
        parse_request_head("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", std::string());
    const RequestBody body = read_request_body(reader, request, budget);
    // Joined before anything can leave the scope, as destroying a running std::thread ends the
    // process.
    send.join();
    if (body.error || body.bytes.size() < total) state.SkipWithError("short body");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

}  // namespace

// The arguments are MiB: 8 becomes 8388608 bytes, or 128 chunks.
BENCHMARK(ChunkedBody)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
