/*
 * Reports window changes to a file and runs scripts left in a folder, both named by environment
 * variables. A repeating timer of 100 ms drives it, and each tick reports the state before it
 * takes scripts. Without a report file the timer is not started and append drops every line, so
 * the marks can be called regardless.
 */
#include "shell/startup/test_probe.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "build_settings.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "util/json_text.h"
#include "util/read_file.h"

namespace qm::shell {

namespace fs = std::filesystem;

void TestProbe::append(const std::string& json_line) {
  if (report_.empty()) return;
  // Opened and closed for each line, so a test reading the file sees the line as soon as this
  // returns.
  std::ofstream out(report_, std::ios::app);
  out << json_line << "\n";
}

void TestProbe::report_state(ShellApp& app) {
  nlohmann::json windows = nlohmann::json::array();
  for (const platform::WindowInfo& info : app.platform.windows.windows()) {
    nlohmann::json views = nlohmann::json::array();
    if (platform::Window* w = app.platform.windows.window(info.label)) {
      for (platform::WebView* v : w->web_views()) {
        views.push_back({{"label", v->label()}, {"url", v->url()}});
      }
    }
    windows.push_back({{"label", info.label},
                       {"visible", info.visible},
                       {"focused", info.focused},
                       {"views", views}});
  }
  const std::string text = util::json_text(windows);
  // The ticks come ten times a second; only a state whose text differs from the last one is
  // written.
  if (text == last_state_) return;
  last_state_ = text;
  append(util::json_text(nlohmann::json{{"event", "state"}, {"windows", windows}}));
}

void TestProbe::take_scripts(ShellApp& app) {
  if (control_.empty()) return;
  std::error_code ec;
  std::vector<fs::path> files;
  // A folder that cannot be opened gives an empty range through `ec`, so no scripts are taken.
  for (const auto& entry : fs::directory_iterator(control_, ec)) {
    if (entry.path().extension() == ".js") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes "01.js" start before "02.js".
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    auto read = util::read_file(file);
    const std::string text = read ? std::move(*read) : std::string();
    // Removed before the script runs, so that the next tick does not take it again.
    fs::remove(file, ec);
    const std::size_t nl = text.find('\n');
    const std::string id = file.stem().string();
    // The first line is the view's label. A file without a line feed, an unreadable one included,
    // is answered like an unknown view.
    platform::WebView* view =
        nl == std::string::npos ? nullptr : app.platform.windows.web_view(text.substr(0, nl));
    if (!view) {
      append(util::json_text(nlohmann::json{
          {"event", "eval"}, {"id", id}, {"ok", false}, {"result", "no such view"}}));
      continue;
    }
    // The result may arrive after this loop has moved on, so the id is copied and the probe must
    // still exist then.
    view->eval(text.substr(nl + 1), [this, id](std::optional<std::string> json) {
      nlohmann::json result = nullptr;
      if (json) result = nlohmann::json::parse(*json, nullptr, false);
      append(util::json_text(nlohmann::json{
          {"event", "eval"}, {"id", id}, {"ok", json.has_value()}, {"result", result}}));
    });
  }
}

void TestProbe::start(ShellApp& app) {
  // Returning here leaves `report_` empty, which also silences the marks in a release build.
  if (build::kRelease) return;
  const char* report = std::getenv("QM_TEST_REPORT");
  const char* control = std::getenv("QM_TEST_CONTROL");
  report_ = report ? report : "";
  control_ = control ? control : "";
  if (report_.empty()) return;
  app.platform.loop.add_timer(100, true, [this, &app] {
    report_state(app);
    take_scripts(app);
  });
}

void TestProbe::mark(const std::string& event) {
  append(util::json_text(nlohmann::json{{"event", event}}));
}

void TestProbe::mark_ready(long pid) {
  append(util::json_text(nlohmann::json{{"event", "ready"}, {"pid", pid}}));
}

}  // namespace qm::shell
