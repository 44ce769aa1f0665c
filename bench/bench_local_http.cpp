// The local document host's document page under load: `wrk` for 10 s with 1 and 32 connections
// against the host, and against lighttpd serving the same bytes with keep-alive off (one request
// per connection, as the host answers). Requests per second are the counter "req_per_s"; a
// missing wrk or lighttpd skips that run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "local/local_program.h"
#include "local/routes/document_page.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::string> run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

// wrk's requests per second on the page, or none when wrk cannot run.
std::optional<double> wrk(std::uint16_t port, int connections) {
  const auto out = run("wrk -d 10s -t " + std::to_string(connections < 4 ? connections : 4) +
                       " -c " + std::to_string(connections) +
                       " http://127.0.0.1:" + std::to_string(port) + "/desktop/doc 2>&1");
  std::smatch m;
  if (!out || !std::regex_search(*out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))")))
    return std::nullopt;
  if (std::regex_search(*out, std::regex(R"(Non-2xx)"))) return std::nullopt;
  return std::stod(m[1]);
}

void report(benchmark::State& state, std::optional<double> rate) {
  if (!rate) {
    state.SkipWithError("wrk did not run");
    return;
  }
  state.counters["req_per_s"] = *rate;
}

// The page needs no document and no engine.
struct NoHandles final : qm::local::LocalDocumentHandles {
  bool local_route_handle(std::string_view) override { return false; }
};
struct NoEngine final : qm::engine::HostEngine {
  std::optional<std::uint16_t> running_port() override { return std::nullopt; }
  qm::util::Result<std::uint16_t> wait_engine_ready() override {
    return qm::util::fail("The offline editor is not available.");
  }
};

void LocalHostPage(benchmark::State& state) {
  std::ostringstream err;
  NoHandles handles;
  NoEngine engine;
  qm::local::LocalProgram host(
      {.err = err, .user_name = "bench", .documents = handles, .engine = engine});
  const std::uint16_t port = host.local_server_port();
  for (auto _ : state) report(state, wrk(port, static_cast<int>(state.range(0))));
}

// lighttpd on a free port with the page's bytes; stopped when this goes.
class Lighttpd {
 public:
  Lighttpd() {
    dir_ = fs::temp_directory_path() / ("qm-bench-lighttpd-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "desktop");
    std::ofstream(dir_ / "desktop" / "doc") << qm::local::document_page_html();
    port_ = 20000 + static_cast<std::uint16_t>(::getpid() % 20000);
    std::ofstream(dir_ / "lighttpd.conf")
        << "server.document-root = \"" << dir_.string() << "\"\n"
        << "server.bind = \"127.0.0.1\"\nserver.port = " << port_ << "\n"
        << "server.max-keep-alive-requests = 0\n"
        << "mimetype.assign = (\"\" => \"text/html; charset=utf-8\")\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string conf = (dir_ / "lighttpd.conf").string();
      ::execlp("lighttpd", "lighttpd", "-D", "-f", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ~Lighttpd() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::uint16_t port() const { return port_; }

 private:
  fs::path dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

void LighttpdPage(benchmark::State& state) {
  Lighttpd peer;
  for (auto _ : state) report(state, wrk(peer.port(), static_cast<int>(state.range(0))));
}

BENCHMARK(LocalHostPage)->Arg(1)->Arg(32)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(LighttpdPage)->Arg(1)->Arg(32)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
