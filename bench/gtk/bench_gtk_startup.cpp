// What a window of the real backend costs: the time to its first page (the first run includes
// the engine's start), a raw body of 50 MiB from a page to the native side and back, and the
// memory of one window with two web views (this process plus the engine's helper processes).
// Needs a display: tests/run-in-session.sh --display -- build/bench/bench_gtk_startup
#include <benchmark/benchmark.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "platform/gtk/platform.h"
#include "spin_until.h"

namespace {

using namespace qm::platform;
using Clock = std::chrono::steady_clock;

// Seconds since boot at which this process started.
double process_start_s() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) rest >> field;  // field 22: start time in clock ticks
  return std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double uptime_s() {
  std::ifstream up("/proc/uptime");
  double s = 0;
  up >> s;
  return s;
}

// One "Key: value kB" line of a /proc file.
long proc_kib(int pid, const char* file, const std::string& want) {
  std::ifstream st("/proc/" + std::to_string(pid) + "/" + file);
  std::string key;
  long value = 0;
  while (st >> key) {
    if (key == want) {
      st >> value;
      return value;
    }
    st.ignore(4096, '\n');
  }
  return 0;
}

int parent_of(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  std::string state;
  int ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

// This process and every process below it.
std::set<int> family() {
  std::set<int> out{getpid()};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto& e : std::filesystem::directory_iterator("/proc")) {
      int pid = std::atoi(e.path().filename().c_str());
      if (pid > 0 && !out.count(pid) && out.count(parent_of(pid))) grew = out.insert(pid).second;
    }
  }
  return out;
}

using qm::bench::spin_until;

void pause(gtk::Platform& p, int ms) {
  bool done = false;
  p.loop.add_timer(ms, false, [&] { done = true; });
  spin_until(p, done, ms / 1000 + 5);
}

// One platform for the whole program, as the real program has; its engine starts with the first
// web view.
gtk::Platform* platform() {
  static std::unique_ptr<gtk::Platform> p = [] {
    auto made = gtk::Platform::create(qm::config::desktop_identity(qm::config::app_config()));
    if (made) {
      made->web.register_scheme("qmapp", [](const SchemeRequest&) {
        return SchemeResponse{
            200, "text/html", {}, "<title>probe</title><p>Quillmark probe page</p>"};
      });
    }
    return made;
  }();
  return p.get();
}

// Loads a page in a new view of `w`; false when it did not load within a minute.
bool load_view(gtk::Platform& p, Window& w, const std::string& label, Rect bounds) {
  bool loaded = false;
  auto* view = w.add_web_view({.label = label, .bounds = bounds});
  view->handlers().load_finished = [&](const std::string&) { loaded = true; };
  view->navigate("qmapp://localhost/index.html");
  return spin_until(p, loaded, 60);
}

void BM_WindowToFirstPage(benchmark::State& state) {
  auto* p = platform();
  if (!p) {
    state.SkipWithError("no display");
    return;
  }
  const double started = process_start_s();
  bool first_run = true;
  int n = 0;
  for (auto _ : state) {
    const std::string label = "probe-" + std::to_string(n++);
    const auto t0 = Clock::now();
    auto* w = p->windows.create_window({.label = label, .title = "probe", .size = {1280, 820}});
    if (!load_view(*p, *w, label + "-a", Rect{0, 0, 1280, 820})) {
      state.SkipWithError("the page did not load");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (first_run) {
      state.counters["process_start_to_first_page_ms"] = (uptime_s() - started) * 1000;
      first_run = false;
    }
    w->destroy();
  }
}
BENCHMARK(BM_WindowToFirstPage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_RawBody50MiB(benchmark::State& state) {
  auto* p = platform();
  if (!p) {
    state.SkipWithError("no display");
    return;
  }
  auto* w = p->windows.create_window({.label = "raw", .title = "raw", .size = {800, 600}});
  if (!load_view(*p, *w, "raw-a", Rect{0, 0, 800, 600})) {
    state.SkipWithError("the page did not load");
    return;
  }
  auto* view = w->web_view("raw-a");
  std::atomic<std::size_t> got = 0;
  // A large body comes as a stream, read off the UI thread as the program's commands read it.
  std::vector<std::jthread> readers;
  p->web.set_command_handler([&](PageCall call, Reply reply) {
    if (!call.body_stream) {
      got = call.body.size();
      reply.resolve("null");
      return;
    }
    readers.emplace_back([&got, stream = call.body_stream, reply] {
      auto bytes = read_body_stream(*stream);
      got = bytes ? bytes->size() : 0;
      reply.resolve("null");
    });
  });
  for (auto _ : state) {
    view->eval(
        "(() => { const u = new Uint8Array(50 * 1024 * 1024); u.fill(200);"
        " const t = performance.now(); window.__ms = -1;"
        " window.__QM_INVOKE__('raw', u, {}).then(() => { window.__ms = performance.now() - t; });"
        " return 1; })()");
    std::string ms = "-1";
    for (int i = 0; i < 600 && (ms == "-1" || ms == "null"); ++i) {
      pause(*p, 20);
      bool answered = false;
      view->eval("window.__ms === undefined ? null : Math.round(window.__ms)",
                 [&](std::optional<std::string> r) {
                   ms = r.value_or("null");
                   answered = true;
                 });
      spin_until(*p, answered, 5);
    }
    if (got != 50u * 1024 * 1024 || ms == "-1" || ms == "null") {
      state.SkipWithError("the body did not arrive whole");
      break;
    }
    state.SetIterationTime(std::stod(ms) / 1000);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 50 * 1024 * 1024);
  p->web.set_command_handler({});
  w->destroy();
}
BENCHMARK(BM_RawBody50MiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Memory is a figure, not a time: one measuring pass reported as counters.
void BM_WindowWithTwoViewsMemory(benchmark::State& state) {
  auto* p = platform();
  if (!p) {
    state.SkipWithError("no display");
    return;
  }
  auto* w = p->windows.create_window({.label = "mem", .title = "mem", .size = {1280, 820}});
  if (!load_view(*p, *w, "mem-a", Rect{0, 0, 1280, 80}) ||
      !load_view(*p, *w, "mem-b", Rect{0, 80, 1280, 740})) {
    state.SkipWithError("the pages did not load");
    return;
  }
  pause(*p, 2000);  // let the helper processes settle
  long rss = 0, pss = 0;
  std::size_t procs = 0;
  for (auto _ : state) {
    rss = pss = 0;
    const auto all = family();
    procs = all.size();
    for (int pid : all) {
      rss += proc_kib(pid, "status", "VmRSS:");
      pss += proc_kib(pid, "smaps_rollup", "Pss:");  // shared pages counted once
    }
  }
  state.counters["pss_mib"] = pss / 1024.0;
  state.counters["rss_mib"] = rss / 1024.0;
  state.counters["processes"] = static_cast<double>(procs);
  state.counters["ui_rss_mib"] = proc_kib(getpid(), "status", "VmRSS:") / 1024.0;
  w->destroy();
}
BENCHMARK(BM_WindowWithTwoViewsMemory)->Iterations(1);

}  // namespace
