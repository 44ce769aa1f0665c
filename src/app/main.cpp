// The quillmark program: one copy per user session, the service in native windows.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop_start.h"
#include "app/docs_wiring.h"
#include "app/engine_wiring.h"
#include "app/process_facts.h"
#include "app/program_commands.h"
#include "app/shell_browser_actions.h"
#include "app/shields_settings.h"
#include "app/window_event_routes.h"
#include "app/window_state_wiring.h"
#include "browser/browser_program.h"
#include "browser/storage/browser_files.h"
#include "build_settings.h"
#include "config/app_context.h"
#include "config/app_folders.h"
#include "config/context_thread.h"
#include "config/origin.h"
#include "docs/api/docs_runtime.h"
#include "engine/api/engine_runtime.h"
#include "local/local_program.h"
#include "local/wopi/check_file_info.h"
#include "offline/offline_program.h"
#include "platform/gtk/desktop_entry.h"
#include "platform/gtk/gtk_facilities.h"
#include "platform/linux/tarball_installer.h"
#include "platform/web_context.h"
#include "services/notices/notices.h"
#include "shell/settings/shared.h"
#include "shell/startup/launch_args.h"
#include "shell/startup/selftest_guard.h"
#include "shell/startup/startup.h"
#include "shell/startup/test_probe.h"
#include "shell/updates/updater.h"
#include "shields/content_blocking/content_filter_updates.h"
#include "shields/shields_runtime.h"
#include "util/worker_pool.h"

using namespace qm;

int main(int argc, char** argv) {
  // A child that has ended (the engine) must not end this process when it is written to.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
  const char* selftest = std::getenv("QUILLMK_BROWSER_SELFTEST");
  if (selftest && app::selftest_finds_other_copy()) {
    std::cerr << shell::kSelftestAlreadyRunning;
    return 3;
  }
  // What this build is; the desktop facilities are named after it.
  const std::optional<config::AppContext> context =
      config::build_context_on_thread(config::builtin_assets());
  if (!context) return config::kContextFailureExit;
  const platform::DesktopIdentity identity = config::desktop_identity(context->config);
  const auto cwd = app::working_folder();
  // The single-instance guard comes first: a later start hands over and ends here.
  std::function<void(platform::LaunchRequest)> on_launch;
  const std::string program = platform::gtk::current_program_path();
  app::DesktopStart desktop = app::start_desktop(identity, cwd, args, program, on_launch);
  if (!desktop.facilities) return desktop.exit_code;
  platform::Platform& plat = desktop.facilities->platform();

  // The program's state: main owns it and hands it in; nothing of it is process-wide.
  services::Notices notices;
  shell::Shared shared;
  shell::TestProbe probe;
  shell::ShellApp app{{plat, *context, util::WorkerPool::global()}, shared, notices};
  app::ProgramOfflineEvents offline_events(app);
  offline::OfflineProgram offline_runtime(
      {.app = app,
       .notices = notices,
       .events = offline_events,
       .data_dir = app::data_folder(),
       .service_origin = config::service_origin(),
       .times = build::kRelease ? offline::OfflineTimes{}
                                : offline::offline_times_from(std::getenv("QM_OFFLINE_PASS_MS"),
                                                              std::getenv("QM_OFFLINE_RETRY_MS"))});
  // The local document host starts at setup; the engine and the document windows reach it by
  // its port, and it reaches them for the handle check and the engine's port.
  local::LocalProgram local_host(
      {.err = std::cerr,
       .user_name = local::friendly_user_name(std::getenv("USER"), std::getenv("USERNAME"))});
  app::ProgramEngine engine(app, program, local_host);
  app::ProgramDocs docs(app, offline_runtime, offline_runtime, offline_runtime.copies(),
                        offline_runtime.doc_answers(), engine.program, local_host);
  local_host.set_documents(&docs.program);
  local_host.set_engine(&engine.program);
  offline_events.set_docs(&docs.program);
  offline_runtime.set_shown_copies(&offline_events);
  docs::DocsRuntime& docs_runtime = docs.program;
  offline_runtime.set_document_actions(&docs.program);
  engine.listener.docs = &docs.program;
  engine::EngineRuntime& engine_runtime = engine.program;
  // Shields start with the first browser window; their rules compile into the browser folder.
  const std::filesystem::path browser_dir = browser::browser_dir(config::app_folders());
  shields::ShieldsRuntime shields(app::program_shields_settings(program));
  shields::ContentFilterUpdates content_filters(shields, plat.loop, plat.web,
                                                browser_dir / "content-filters",
                                                context->config.version, app.pool);
  app::ShellBrowserActions browser_shell(app);
  browser::BrowserProgram browser({app, notices, offline_runtime, shields, content_filters,
                                   docs_runtime, browser_shell, browser_dir});
  shell::SubsystemRuntimes subsystems{browser.runtime(), docs_runtime, offline_runtime,
                                      engine_runtime,    local_host,   &browser.shell_service(),
                                      &docs.program};

  // Every subsystem registers its own commands and handles the events of its own windows.
  app::ProgramCommands commands(app, browser.hand_over(), browser.commands(), docs.program,
                                docs.program.commands(), docs.offline_commands, engine.program);
  if (auto connected = commands.connect(context->access_table); !connected) {
    std::cerr << "error while building Quillmark: " << connected.error() << "\n";
    return 1;
  }
  app::WindowEventRoutes window_events(app, subsystems, browser, docs_runtime);
  on_launch = [&app, &subsystems](platform::LaunchRequest r) {
    std::optional<std::filesystem::path> folder;
    if (!r.working_folder.empty()) folder = r.working_folder;
    shell::on_second_instance(app, subsystems, r.args, folder);
  };

  const shell::LaunchInfo launch = app::launch_info(args, cwd, selftest);
  // Restarts after an update start the new copy with the arguments of this one.
  shell::set_update_installer(shared,
                              platform::native::running_installer({args.begin() + 1, args.end()}));
  app::ProgramWindowState window_state(plat, shared);

  probe.start(app);
  shell::start_up(app, subsystems, launch, std::cerr,
                  [&probe] { probe.mark_ready(static_cast<long>(getpid())); });
  desktop.facilities->quit_on_termination_signals();
  const int code = plat.loop.run();

  shell::on_exit(app, subsystems);
  local_host.stop();       // its connections reach the documents and the engine
  offline_runtime.stop();  // its worker posts to the windows and reads the main cookies
  browser.stop();  // its threads must not reach the windows or the browser state torn down below
  window_state.save();
  probe.mark("exit");
  window_events.remove();
  plat.web.set_command_handler({});
  on_launch = nullptr;
  plat.single_instance.release();
  return code;
}
