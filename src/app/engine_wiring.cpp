/*
 * Gives the engine its pack window, folders and process launcher, and builds the local document
 * host beside it. The pack window is found by its label at each call and no pointer to it is kept,
 * so opening it twice shows the same window, and closing it or sending it a status does nothing
 * when it is absent.
 */
#include "app/engine_wiring.h"

#include <cstdlib>
#include <iostream>

#include "config/app_folders.h"
#include "config/origin.h"
#include "local/wopi/check_file_info.h"
#include "shell/windows/app_windows.h"

namespace qm::app {
namespace {

engine::EngineProgramLinks engine_links(shell::ShellApp& app, AppPackWindow& window,
                                        platform::ChildLauncher& launcher, engine::WopiPort& wopi,
                                        const std::filesystem::path& program_path) {
  // The three folders start empty and stay so when the app folders or the program path are
  // unknown.
  engine::EngineProgramLinks links{app, window, launcher, wopi, {}, {}, {}};
  if (auto folders = config::app_folders()) {
    links.config_dir = folders->config;
    links.data_dir = folders->data;
  }
  if (!program_path.empty()) links.program_dir = program_path.parent_path();
  return links;
}

}  // namespace

void AppPackWindow::open_pack_window() {
  if (platform::Window* w = app_.platform.windows.window(engine::kPackWindowLabel)) {
    w->show();
    w->focus();
    return;
  }
  shell::AppWindowSpec spec;
  spec.label = engine::kPackWindowLabel;
  spec.url = config::app_origin() + "/" + engine::kPackWindowPage;
  spec.title = engine::kPackWindowTitle;
  spec.size = {engine::kPackWindowWidth, engine::kPackWindowHeight};
  // The minimum equals the size, in keeping with a window that can't be resized.
  spec.min_size = spec.size;
  spec.resizable = false;
  spec.kind = platform::WindowOptions::Kind::dialog;
  // The page stays on itself: nothing in it leads elsewhere.
  const std::string page = spec.url;
  // The page is copied into the callback because the spec is a local that ends with this function.
  // The comparison is of whole strings, so the same page with a query added is cancelled too.
  spec.navigation = [page](const platform::NavigationRequest& r) {
    shell::NavigationDecision d;
    d.action = r.url == page ? shell::NavigationAction::allow : shell::NavigationAction::cancel;
    return d;
  };
  spec.new_window = shell::deny_new_window;
  if (platform::Window* w = shell::build_app_window(app_, spec)) w->focus();
}

void AppPackWindow::close_pack_window() {
  if (platform::Window* w = app_.platform.windows.window(engine::kPackWindowLabel)) w->close();
}

void AppPackWindow::send_status(const std::string& status_json) {
  if (platform::WebView* v = app_.platform.windows.web_view(engine::kPackWindowLabel))
    v->eval(engine::pack_status_script(status_json));
}

// The engine program is given this object as its port source before the host exists, so it may
// only keep the reference while being built. The host comes last because it refers to the program,
// and for the same reason it is destroyed first.
ProgramEngine::ProgramEngine(shell::ShellApp& app, const std::filesystem::path& program_path,
                             local::LocalDocumentHandles& documents)
    : window(app),
      program(engine_links(app, window, launcher, *this, program_path)),
      host({.err = std::cerr,
            .user_name = local::friendly_user_name(std::getenv("USER"), std::getenv("USERNAME")),
            .documents = documents,
            .engine = program}) {}

}  // namespace qm::app
