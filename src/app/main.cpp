// The quillmark program: one copy per user session, the service in native windows.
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
#include "app/offline_wiring.h"
#include "app/process_facts.h"
#include "app/program_commands.h"
#include "app/shell_browser_actions.h"
#include "app/shields_settings.h"
#include "app/window_event_routes.h"
#include "app/window_state_wiring.h"
#include "browser/browser_program.h"
#include "browser/storage/browser_files.h"
#include "config/app_context.h"
#include "config/app_folders.h"
#include "config/context_thread.h"
#include "platform/gtk/desktop/desktop_entry.h"
#include "platform/gtk/facilities.h"
#include "platform/linux/fatal_signal_report.h"
#include "platform/linux/tarball_installer.h"
#include "platform/web_context.h"
#include "services/notices/notices.h"
#include "shell/startup/launch_args.h"
#include "shell/startup/selftest_guard.h"
#include "shell/startup/shell_program.h"
#include "shields/content_blocking/content_filter_updates.h"
#include "shields/shields_runtime.h"
#include "util/worker_pool.h"

using namespace qm;

int main(int argc, char** argv) {
  // A child that has ended (the engine) must not end this process when it is written to.
  std::signal(SIGPIPE, SIG_IGN);
  platform::native::report_fatal_signals();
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

  // The program's state: main owns it and hands it in; nothing of it is process-wide. Each
  // subsystem is built on those it reaches, and the documents subscribe to what tells them.
  services::Notices notices;
  // Restarts after an update start the new copy with the arguments of this one.
  shell::ShellProgram shell({plat, *context, util::WorkerPool::global()}, notices,
                            platform::native::running_installer({args.begin() + 1, args.end()}));
  shell::ShellApp& app = shell.app();
  app::ProgramOffline offline(app, notices);
  app::DocRecords records;
  app::ProgramEngine engine(app, program, records.handles);
  app::ProgramDocs docs(app, offline, engine, records);
  // Shields start with the first browser window; their rules compile into the browser folder.
  const std::filesystem::path browser_dir = browser::browser_dir(config::app_folders());
  shields::ShieldsRuntime shields(app::program_shields_settings(program));
  shields::ContentFilterUpdates content_filters(shields, plat.loop, plat.web,
                                                browser_dir / "content-filters",
                                                context->config.version, app.pool);
  app::ShellBrowserActions browser_shell(app);
  browser::BrowserProgram browser({app, notices, offline.program, shields, content_filters,
                                   docs.program, browser_shell, browser_dir});
  shell::SubsystemRuntimes subsystems{browser.runtime(), docs.program, offline.program,
                                      engine.program,    engine.host,  &browser.shell_service(),
                                      &docs.program};

  // Every subsystem registers its own commands and handles the events of its own windows.
  app::ProgramCommands commands(app, browser.hand_over(), browser.commands(), docs.program,
                                docs.program.commands(), engine.program);
  if (auto connected = commands.connect(context->access_table); !connected) {
    std::cerr << "error while building Quillmark: " << connected.error() << "\n";
    return 1;
  }
  app::WindowEventRoutes window_events(app, subsystems, browser, docs.program);
  on_launch = [&app, &subsystems](platform::LaunchRequest r) {
    std::optional<std::filesystem::path> folder;
    if (!r.working_folder.empty()) folder = r.working_folder;
    shell::on_second_instance(app, subsystems, r.args, folder);
  };

  app::ProgramWindowState window_state(plat, shell.shared());
  desktop.facilities->quit_on_termination_signals();
  const int code = shell.run(subsystems, app::launch_info(args, cwd, selftest), std::cerr);

  engine.host.stop();      // its connections reach the documents and the engine
  offline.program.stop();  // its worker posts to the windows and reads the main cookies
  browser.stop();  // its threads must not reach the windows or the browser state torn down below
  window_state.save();
  shell.mark_exit();
  window_events.remove();
  plat.web.set_command_handler({});
  on_launch = nullptr;
  plat.single_instance.release();
  return code;
}
