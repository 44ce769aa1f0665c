// A later start's message (working folder and arguments, any bytes) reaches the running copy as
// the single-instance guard hands it over: it must never end the program, and whatever it hands
// on to the browser or the main window is text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/api/browser_runtime.h"
#include "config/app_context.h"
#include "docs/api/docs_runtime.h"
#include "engine/api/engine_runtime.h"
#include "local/api/local_runtime.h"
#include "offline/api/offline_runtime.h"
#include "platform/fake/fake_facilities.h"
#include "services/notices/notices.h"
#include "shell/settings/shared.h"
#include "shell/settings/shell_app.h"
#include "shell/startup/launch_args.h"
#include "shell/startup/startup.h"
#include "shell/windows/app_windows.h"
#include "support/engine_stand_ins.h"
#include "util/url.h"
#include "util/utf8.h"
#include "util/worker_pool.h"

namespace {

using namespace qm;

void require_text(std::string_view s) {
  if (util::utf8_valid(s) != s) std::abort();
}

struct CheckingBrowser : browser::PlaceholderBrowserRuntime {
  void open_internal_link(core::App&, const std::string& link) override { require_text(link); }
  void request_open_url(core::App&, const std::string& url) override { require_text(url); }
};

// The running copy, made afresh for every input so that an input leaves nothing behind (what
// stays would look like a leak to the fuzzer); the context and the pool are made once.
struct NoLocalRuntime final : local::LocalRuntime {
  void start_local_server(core::App&) override {}
};

struct Program {
  static const config::AppContext& context() {
    static const config::AppContext built = config::build_context(config::builtin_assets());
    return built;
  }
  static util::WorkerPool& pool() {
    static util::WorkerPool workers{
        util::WorkerPool::Options{1, 2, std::chrono::milliseconds(1000)}};
    return workers;
  }

  platform::fake::Facilities f;
  shell::Shared shared;
  services::Notices notices;
  shell::ShellApp app{{f.platform, context(), pool()}, shared, notices};
  CheckingBrowser browser;
  docs::PlaceholderDocsRuntime docs;
  offline::PlaceholderOfflineRuntime offline;
  qm::testing::PlaceholderEngineRuntime engine;
  NoLocalRuntime local;
  shell::SubsystemRuntimes subsystems{browser, docs, offline, engine, local};

  Program() {
    if (!shell::create_main_window(app, "/next/home", true)) std::abort();
    shell::listen_deep_link_events(app, subsystems);
  }
};

}  // namespace

// The message as the guard decodes it: NUL-separated, the working folder first, then the
// arguments (program path first).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Program program;
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::optional<std::filesystem::path> folder;
  if (!parts.front().empty()) folder = parts.front();
  const std::vector<std::string> args(parts.begin() + 1, parts.end());
  shell::on_second_instance(program.app, program.subsystems, args, folder);
  program.f.window_side.loop.run_pending();

  const platform::WebView* main = program.f.window_side.windows.fake_view("main");
  if (main == nullptr) std::abort();
  require_text(main->url());
  if (!util::Url::parse(main->url())) std::abort();
  return 0;
}
