/*
 * Runs the offline program for the shell and passes its events on: the sync text goes to the
 * shell, and a sign-in request sends the main window to the sign-in route.
 */
#include "app/offline_wiring.h"

#include <cstdlib>

#include "app/process_facts.h"
#include "build_settings.h"
#include "config/origin.h"
#include "shell/tray/app_tray.h"
#include "shell/windows/app_windows.h"
#include "shell/windows/url_rules.h"

namespace qm::app {

void ShellOfflineEvents::offline_changed_main(const std::string& sync_text) {
  shell::set_docs_sync_text(app_, sync_text);
}

void ShellOfflineEvents::open_signin_main() {
  shell::navigate_main(app_, shell::signin_route("/home"));
}

// The subscription needs both the program and the event adapter built before it. Release builds
// use the default times and ignore the two environment variables.
ProgramOffline::ProgramOffline(shell::ShellApp& app, services::Notices& notices)
    : program({.app = app,
               .notices = notices,
               .data_dir = data_folder(),
               .service_origin = config::service_origin(),
               .times = build::kRelease
                            ? offline::OfflineTimes{}
                            : offline::offline_times_from(std::getenv("QM_OFFLINE_PASS_MS"),
                                                          std::getenv("QM_OFFLINE_RETRY_MS"))}),
      shell_events(app),
      subscription_(program.subscribe(shell_events)) {}

ProgramOffline::~ProgramOffline() {
  // Runs before the members are destroyed, so the program drops the adapter while both exist.
  program.unsubscribe(subscription_);
}

}  // namespace qm::app
