/*
 * Subscribes the shell, the browser and the documents to the platform's window events. Each
 * handler gets the label and the same mutable event, and keeps references to its subsystem, so
 * remove must run before any of them is destroyed.
 */
#include "app/window_event_routes.h"

#include "docs/window_events.h"
#include "platform/window.h"

namespace qm::app {

WindowEventRoutes::WindowEventRoutes(shell::ShellApp& app, shell::SubsystemRuntimes& subsystems,
                                     browser::BrowserProgram& browser, docs::DocsRuntime& docs)
    : platform_(app.platform) {
  // The ids are kept in the order of adding, shell first; they are what remove needs to undo the
  // subscriptions.
  handlers_ = {
      platform_.windows.add_event_handler(
          [&app, &subsystems](const std::string& label, platform::WindowEvent& event) {
            shell::on_window_event(app, subsystems, label, event);
          }),
      platform_.windows.add_event_handler(
          [&browser](const std::string& label, platform::WindowEvent& event) {
            browser.on_window_event(label, event);
          }),
      platform_.windows.add_event_handler(
          [&docs](const std::string& label, platform::WindowEvent& event) {
            docs::route_window_event(docs, label, event);
          }),
  };
}

void WindowEventRoutes::remove() {
  for (std::uint64_t handler : handlers_) platform_.windows.remove_event_handler(handler);
  // With the list empty, a second remove does nothing.
  handlers_.clear();
}

}  // namespace qm::app
