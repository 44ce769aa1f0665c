// Measures, for later comparison: the time from process start to the first page loaded, and the
// memory of one window with two web views (this process plus the engine's helper processes).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "config/app_context.h"
#include "platform/gtk/gtk_platform.h"

namespace {

using namespace qm::platform;

// Seconds since boot at which this process started.
double process_start_s() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  std::getline(stat, line);
  // The program name stands in parentheses and may itself hold spaces or brackets, so counting
  // starts after the last one. Skipping two characters leads to field 3.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) rest >> field;  // field 22: start time in clock ticks
  // With 100 ticks a second, 123456 ticks are 1234.56 seconds. The value shares its zero point
  // with uptime_s, so the two can be subtracted.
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
  // The first word of each line is compared and the rest skipped. The wanted key must therefore
  // include its colon, as in VmRSS:.
  while (st >> key) {
    if (key == want) {
      st >> value;
      return value;
    }
    st.ignore(4096, '\n');
  }
  // A missing key or a process that has ended counts as 0 and adds nothing to a sum.
  return 0;
}

int parent_of(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  // A process may end between being listed and being read, which leaves the line empty. The result
  // -1 is no process id, so it never matches a parent in family.
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  std::string state;
  int ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

// This process and every process below it.
std::set<int> family() {
  // A child may be listed before its parent and is then missed in that pass, so the scan repeats
  // until a whole pass adds nobody.
  std::set<int> out{getpid()};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto& e : std::filesystem::directory_iterator("/proc")) {
      // Names in /proc that are not numbers become 0 and are passed over.
      int pid = std::atoi(e.path().filename().c_str());
      if (pid > 0 && !out.count(pid) && out.count(parent_of(pid))) grew = out.insert(pid).second;
    }
  }
  return out;
}

bool spin_until(gtk::Platform& p, const bool& flag, int seconds) {
  bool timed_out = false;
  // The timer sets the limit and also wakes the loop, whose turns block until something happens;
  // without it an event that never comes would hang the probe.
  TimerId t = p.loop.add_timer(seconds * 1000, false, [&] { timed_out = true; });
  while (!flag && !timed_out) g_main_context_iteration(nullptr, TRUE);
  // The timer's callback refers to a local variable, so it must not outlive this call.
  p.loop.cancel_timer(t);
  return flag;
}

}  // namespace

int main() {
  double started = process_start_s();
  auto p = gtk::Platform::create(qm::config::desktop_identity(qm::config::app_config()));
  if (!p) return 1;
  p->web.register_scheme("qmapp", [](const SchemeRequest&) {
    // Every address under the scheme gets the same small page, so the time measured is that of the
    // engine and not of any content.
    return SchemeResponse{200, "text/html", {}, "<title>probe</title><p>Quillmark probe page</p>"};
  });
  auto* w = p->windows.create_window({.label = "probe", .title = "probe", .size = {1280, 820}});
  bool first = false, second = false;
  auto* a = w->add_web_view({.label = "probe-a", .bounds = Rect{0, 0, 1280, 80}});
  a->handlers().load_finished = [&](const std::string&) { first = true; };
  a->navigate("qmapp://localhost/index.html");
  if (!spin_until(*p, first, 60)) return 2;
  // The time is taken before the second view exists, so it covers one page alone.
  double first_page = uptime_s() - started;
  auto* b = w->add_web_view({.label = "probe-b", .bounds = Rect{0, 80, 1280, 740}});
  b->handlers().load_finished = [&](const std::string&) { second = true; };
  b->navigate("qmapp://localhost/tab.html");
  if (!spin_until(*p, second, 60)) return 2;
  // Two quiet seconds let start-up work die down before memory is read.
  bool settle = false;
  p->loop.add_timer(2000, false, [&] { settle = true; });
  spin_until(*p, settle, 5);
  long rss = 0, pss = 0, self = proc_kib(getpid(), "status", "VmRSS:");
  auto procs = family();
  for (int pid : procs) {
    // Resident sizes count a shared page once for each process that maps it, so this sum
    // overstates the total.
    rss += proc_kib(pid, "status", "VmRSS:");
    pss += proc_kib(pid, "smaps_rollup", "Pss:");  // shared pages counted once
  }
  // One raw body of 50 MiB from the page to the native side and back to its promise.
  std::size_t got = 0;
  // The handler notes how many bytes arrived and answers at once, so the page's clock measures
  // transport rather than work.
  p->web.set_command_handler([&](PageCall call, Reply reply) {
    got = call.body.size();
    reply.resolve("null");
  });
  // The page keeps -1 in window.__ms while the call is under way and puts the elapsed milliseconds
  // there when its promise is fulfilled.
  b->eval(
      "(() => { const u = new Uint8Array(50 * 1024 * 1024); u.fill(200);"
      " const t = performance.now(); window.__ms = -1;"
      " window.__QM_INVOKE__('raw', u, {}).then(() => { window.__ms = performance.now() - t; });"
      " return 1; })()");
  std::string ms = "-1";
  // The value is polled up to 600 times with pauses of 100 ms, so for at least a minute before
  // giving up. Both -1 and null mean there is no result yet.
  for (int i = 0; i < 600 && (ms == "-1" || ms == "null"); ++i) {
    bool answered = false, pause = false;
    p->loop.add_timer(100, false, [&] { pause = true; });
    spin_until(*p, pause, 5);
    b->eval("window.__ms === undefined ? null : Math.round(window.__ms)",
            [&](std::optional<std::string> r) {
              ms = r.value_or("null");
              answered = true;
            });
    spin_until(*p, answered, 5);
  }
  std::printf("first page loaded %.0f ms after process start\n", first_page * 1000);
  std::printf("raw body of 50 MiB (%zu bytes arrived) in %s ms\n", got, ms.c_str());
  // The sums are in KiB, so dividing by 1024 gives MiB.
  std::printf(
      "window with two web views: %.1f MiB proportional set (%.1f MiB resident) in %zu processes;"
      " UI process %.1f MiB resident\n",
      pss / 1024.0, rss / 1024.0, procs.size(), self / 1024.0);
  return 0;
}
