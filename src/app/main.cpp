// The quillmark program: one copy per user session, the service in native windows.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/browser_links_wiring.h"
#include "app/browser_wiring.h"
#include "app/command_wiring.h"
#include "app/docs_wiring.h"
#include "app/page_channel.h"
#include "app/page_op_wiring.h"
#include "app/shields_navigation.h"
#include "app/shields_wiring.h"
#include "browser/commands/browser_command_bodies.h"
#include "browser/commands/browser_links.h"
#include "browser/commands/chrome_ops.h"
#include "browser/commands/entry_points.h"
#include "browser/commands/ui_chrome_host.h"
#include "browser/desktop_browser_runtime.h"
#include "browser/import/import_copy.h"
#include "browser/import/import_sources.h"
#include "browser/lang/lang_sync.h"
#include "browser/lang/main_cookies.h"
#include "browser/menu/browser_menu.h"
#include "browser/menu/menu_shell_service.h"
#include "browser/omnibox/suggest.h"
#include "browser/omnibox/suggest_sites.h"
#include "browser/opening/tab_event_wiring.h"
#include "browser/pageops/browser_page_ops.h"
#include "browser/pageops/page_ops.h"
#include "browser/record_env.h"
#include "browser/state/browser_state.h"
#include "browser/storage/browser_files.h"
#include "browser/window_events.h"
#include "browser/windows/chrome_language.h"
#include "config/app_context.h"
#include "config/app_folders.h"
#include "config/context_thread.h"
#include "config/origin.h"
#include "core/commands/registry.h"
#include "docs/api/docs_runtime.h"
#include "docs/api/document_hand_over.h"
#include "docs/commands/docs_commands.h"
#include "docs/window_events.h"
#include "engine/api/engine_runtime.h"
#include "engine/engine_commands.h"
#include "offline/interim_offline_runtime.h"
#include "offline/offline_commands.h"
#include "platform/deep_links.h"
#include "platform/event_loop.h"
#include "platform/gtk/desktop_entry.h"
#include "platform/gtk/gtk_facilities.h"
#include "platform/gtk/single_instance_dbus.h"
#include "platform/linux/tarball_installer.h"
#include "platform/web_context.h"
#include "services/notices/notices.h"
#include "services/window_state/window_state.h"
#include "shell/commands/app_shell_commands.h"
#include "shell/settings/shared.h"
#include "shell/startup/launch_args.h"
#include "shell/startup/selftest_guard.h"
#include "shell/startup/startup.h"
#include "shell/startup/test_probe.h"
#include "shell/updates/updater.h"
#include "shell/windows/app_windows.h"
#include "shell/windows/bridge_script.h"
#include "shell/windows/printing.h"
#include "shell/windows/url_rules.h"
#include "util/atomic_write.h"
#include "util/url.h"
#include "util/utf8.h"
#include "util/worker_pool.h"

extern char** environ;

namespace {

using namespace qm;

// The standard output of a program run without a shell; nothing when it cannot be run.
std::optional<std::string> capture(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // pgrep answers 1 when nothing matched: still an answer.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
  return out;
}

// Another copy of this user's program runs while the self-test is asked for.
bool selftest_finds_other_copy() {
  const auto out = capture({"/usr/bin/pgrep", "-x", "-u", std::to_string(getuid()), "quillmark"});
  return out && shell::count_other_copies(*out, static_cast<long>(getpid())) > 0;
}

std::optional<std::filesystem::path> working_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return cwd;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const char* selftest = std::getenv("QUILLMK_BROWSER_SELFTEST");
  if (selftest && selftest_finds_other_copy()) {
    std::cerr << shell::kSelftestAlreadyRunning;
    return 3;
  }

  // What this build is; the desktop facilities are named after it.
  const std::optional<config::AppContext> context =
      config::build_context_on_thread(config::builtin_assets());
  if (!context) return config::kContextFailureExit;
  const platform::DesktopIdentity identity = config::desktop_identity(context->config);

  const auto cwd = working_folder();
  // The single-instance guard comes first: a later start hands over and ends here.
  auto instance = std::make_unique<platform::gtk::DbusSingleInstance>(identity.id);
  std::function<void(platform::LaunchRequest)> on_launch;
  const platform::InstanceRole role = instance->claim({cwd ? cwd->string() : std::string(), args},
                                                      [&on_launch](platform::LaunchRequest r) {
                                                        if (on_launch) on_launch(std::move(r));
                                                      });
  if (role == platform::InstanceRole::forwarded) return 0;
  if (role == platform::InstanceRole::failed) {
    std::cerr << "Quillmark is already running but did not take this start over: "
              << instance->last_error() << "\n";
    return 1;
  }

  auto facilities = platform::gtk::Facilities::create(std::move(instance), identity,
                                                      platform::gtk::current_program_path());
  if (!facilities) {
    std::cerr << "error while building Quillmark: no display\n";
    return 1;
  }
  platform::Platform& plat = facilities->platform();
  (void)plat.deep_links.install_desktop_entry();
  if (const platform::WebSandbox sandbox = plat.web.sandbox(); !sandbox.on)
    std::cerr << "[web] pages run without the sandbox: " << sandbox.off_reason << "\n";

  // The program's state: main owns it and hands it in; nothing of it is process-wide.
  services::Notices notices;
  shell::Shared shared;
  shell::TestProbe probe;

  shell::ShellApp app{{plat, *context, util::WorkerPool::global()}, shared, notices};
  offline::InterimOfflineRuntime offline_runtime;
  // The language sync reads the settings of the browser state made just below.
  browser::BrowserStateHolder* browser_holder = nullptr;
  browser::LangSyncEnv lang_env;
  lang_env.service_origin = config::service_origin();
  lang_env.service_host = util::Url::parse(config::service_origin())->hostname();
  lang_env.cookies = std::make_shared<browser::WebViewCookieStore>(plat.loop, plat.windows);
  lang_env.local_language = [&browser_holder] {
    auto settings = browser_holder->browser_state()->settings.lock();
    return browser::LocalLang{settings->language, settings->lang_set_ms};
  };
  lang_env.apply_language = [&plat, &browser_holder](const std::string& code, std::uint64_t stamp) {
    plat.loop.post([&browser_holder, code, stamp] {
      (void)browser::apply_browser_language(*browser_holder->browser_state(), code, stamp);
    });
  };
  auto lang_sync = std::make_shared<browser::LangSync>(std::move(lang_env));
  browser::BrowserEnv browser_env =
      browser::record_env(browser::browser_dir(config::app_folders()), config::service_origin());
  browser_env.autostart = &plat.autostart;
  browser_env.lang = lang_sync;
  browser_env.offline_key = [&offline_runtime] { return offline_runtime.offline_key(); };
  browser_env.hooks = qm::app::browser_record_hooks(plat);
  // Shields start with the first browser window; their rules compile into the browser folder.
  std::optional<std::filesystem::path> data_dir;
  if (auto folders = config::app_folders()) data_dir = folders->data;
  qm::app::ProgramShields program_shields(
      plat,
      shields::shields_settings(data_dir,
                                shields::shipped_share_dir(platform::gtk::current_program_path()),
                                [](const char* name) { return std::getenv(name); }),
      browser_env.dir / "content-filters", context->config.version);
  browser::BrowserStateHolder browser_state(std::move(browser_env));
  browser_holder = &browser_state;
  // The tab handlers reach the windows and tabs, which the runtime makes on first use.
  browser::DesktopBrowserRuntime* browser_runtime_ptr = nullptr;
  browser::TabEventWiring tab_events(
      [&browser_runtime_ptr]() -> browser::BrowserUi& { return browser_runtime_ptr->ui(); },
      notices, qm::app::tab_outside_actions(app));
  // Shields answer the tab navigations; before their first build nothing is cleaned or upgraded.
  auto navigation_shields = std::make_shared<qm::app::ShieldsNavigation>();
  navigation_shields->set_service(&program_shields.runtime());
  tab_events.set_shields(navigation_shields);
  browser::BrowserUiHooks browser_hooks = qm::app::browser_ui_hooks(app, browser_state);
  browser_hooks.tab_events = tab_events.handlers();
  browser::DesktopBrowserRuntime browser_runtime(app, browser_state, offline_runtime,
                                                 std::move(browser_hooks), lang_sync,
                                                 program_shields.tabs());
  program_shields.watch(
      [&browser_runtime]() -> browser::BrowserUi& { return browser_runtime.ui(); });
  browser_runtime_ptr = &browser_runtime;
  offline_runtime.set_browser_actions(&browser_runtime);
  qm::app::ProgramDocs docs(app, offline_runtime);
  docs::DocsRuntime& docs_runtime = docs.program;
  offline_runtime.set_document_actions(&docs.program);
  engine::PlaceholderEngineRuntime engine_runtime;
  shell::SubsystemRuntimes subsystems{browser_runtime, docs_runtime, offline_runtime,
                                      engine_runtime};

  // The browser's commands, menu commands and entry points, on its windows and tabs.
  browser::UiChromeHost chrome_host(
      [&browser_runtime]() -> browser::BrowserUi& { return browser_runtime.ui(); });
  browser::BrowserLinks browser_links =
      qm::app::program_browser_links(app, offline_runtime, browser_runtime, docs_runtime);
  // The chrome and the settings page show one version of the block lists.
  browser_links.lists_version = [&program_shields] {
    return program_shields.runtime().lists_version().value_or(std::string());
  };
  browser_links.store_permission_answer = [&tab_events](const std::string& tab,
                                                        const std::string& site,
                                                        const std::string& kind, bool allow) {
    browser::TabEventEnv env = tab_events.tab_env();
    return browser::store_permission_answer(env, tab, site, kind, allow);
  };
  // Suggestions read the history, the bookmarks and the shields' table of well-known sites.
  browser::SiteListCache suggest_sites;
  browser_links.suggest = [&browser_state, &suggest_sites, navigation_shields](const std::string& q,
                                                                               bool is_private) {
    browser::SuggestEnv env{*browser_state.browser_state(), suggest_sites, *navigation_shields,
                            config::service_origin()};
    return browser::suggestions_json(browser::suggest(env, q, is_private));
  };
  browser::ChromeOps chrome_ops(browser_state, chrome_host, browser_links, app.pool,
                                context->config.version);
  browser::BrowserEntryPoints browser_entry(browser_state, chrome_host, browser_links);
  browser::SystemImportTools import_tools;
  // Copies of other browsers' databases that a run killed during an import left behind.
  (void)app.pool.spawn_blocking([] {
    (void)browser::remove_stale_import_copies(browser::import_roots_from_environment().temp);
  });
  qm::app::PageOpLinks page_links;
  page_links.lists_version = [&browser_links] { return browser_links.lists_version(); };
  page_links.ask_open_external = [&browser_links](const util::Url& url) {
    browser_links.ask_open_external(url);
  };
  page_links.import_done_main = [&browser_entry](const std::vector<std::string>& urls) {
    browser_entry.import_done_main(urls);
  };
  browser::BrowserPageOps page_ops(
      [&browser_state]() -> browser::Browser& { return *browser_state.browser_state(); },
      import_tools,
      qm::app::page_op_actions(
          app, [&browser_runtime]() -> browser::BrowserUi& { return browser_runtime.ui(); },
          std::move(page_links)));
  browser::BrowserCommandBodies browser_commands(browser_state, plat.loop, chrome_ops, page_ops);
  browser::BrowserMenuCommands browser_menu(browser_state, chrome_host, chrome_ops, browser_links);
  browser::MenuShellService browser_shell(browser_state, browser_menu);
  subsystems.browser_shell = &browser_shell;
  browser_runtime.set_selftest_links(
      qm::app::browser_selftest_links(app, browser_menu, browser_links));

  // Every subsystem registers its own commands.
  shell::AppShellCommands shell_commands(app,
                                         {.documents = &docs.program, .browser = &browser_entry});
  docs::DocsCommands& docs_commands = docs.program.commands();
  offline::UnavailableOfflineCommands offline_commands;
  engine::UnavailableEngineCommands engine_commands;
  qm::app::AppExecutor executor(app);
  core::CommandRegistry registry(executor);
  if (auto added = qm::app::register_commands(
          registry,
          {shell_commands, browser_commands, docs_commands, offline_commands, engine_commands});
      !added) {
    std::cerr << "error while building Quillmark: " << added.error() << "\n";
    return 1;
  }

  if (!qm::app::register_app_scheme(app)) {
    std::cerr << "error while building Quillmark: the app scheme cannot be registered\n";
    return 1;
  }
  // Print jobs are served by documents.
  plat.web.register_scheme("qmprint", [&docs](const platform::SchemeRequest& request) {
    return shell::qmprint_protocol(docs.program, request);
  });
  qm::app::connect_command_channel(app, context->access_table, registry);
  // Every subsystem handles the window events of its own windows.
  const std::uint64_t window_events[] = {
      plat.windows.add_event_handler(
          [&app, &subsystems](const std::string& label, platform::WindowEvent& event) {
            shell::on_window_event(app, subsystems, label, event);
          }),
      plat.windows.add_event_handler(
          [&app, &browser_runtime](const std::string& label, platform::WindowEvent& event) {
            browser::route_window_event(app, browser_runtime, label, event);
          }),
      plat.windows.add_event_handler(
          [&docs_runtime](const std::string& label, platform::WindowEvent& event) {
            docs::route_window_event(docs_runtime, label, event);
          }),
  };
  on_launch = [&app, &subsystems](platform::LaunchRequest r) {
    std::optional<std::filesystem::path> folder;
    if (!r.working_folder.empty()) folder = r.working_folder;
    shell::on_second_instance(app, subsystems, r.args, folder);
  };

  shell::LaunchInfo launch;
  launch.args = args;
  // Restarts after an update start the new copy with the arguments of this one.
  shell::set_update_installer(shared,
                              platform::native::running_installer({args.begin() + 1, args.end()}));
  launch.working_folder = cwd;
  launch.deep_links = shell::deep_link_urls(args);
  if (selftest && util::utf8_valid(selftest) == selftest) launch.selftest_plan = selftest;
  if (auto folders = config::app_folders()) launch.data_dir = folders->data;

  // Size, position, maximized and decorations of the windows it tracks, across runs.
  std::optional<services::WindowStateStore> window_state;
  if (auto folders = config::app_folders()) {
    const auto state_file = folders->config / ".window-state.json";
    util::remove_stale_temporaries(state_file);  // left by a save that was killed
    window_state.emplace(state_file);
    window_state->load();
    window_state->attach(plat.windows);
    shared.window_options_filter = [&window_state](platform::WindowOptions& options) {
      window_state->apply(options);
    };
  }

  probe.start(app);
  shell::start_up(app, subsystems, launch, std::cerr, [&probe] { probe.mark("ready"); });
  facilities->quit_on_termination_signals();
  const int code = plat.loop.run();

  shell::on_exit(app, subsystems);
  lang_sync->stop();  // its threads must not reach the windows or the browser state torn down below
  if (window_state) {
    for (const platform::WindowInfo& info : plat.windows.windows()) {
      if (platform::Window* w = plat.windows.window(info.label)) window_state->capture(*w);
    }
    window_state->save();
    window_state->detach();
    shared.window_options_filter = nullptr;
  }
  probe.mark("exit");
  for (std::uint64_t handler : window_events) plat.windows.remove_event_handler(handler);
  plat.web.set_command_handler({});
  on_launch = nullptr;
  plat.single_instance.release();
  return code;
}
