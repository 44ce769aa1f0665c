#pragma once

#include <gio/gio.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "config/app_context.h"
#include "support/run_until_glib.h"

namespace qm::platform::gtk::testing {

// What the program's facilities are named after, from the build's configuration.
inline DesktopIdentity program_identity() {
  return config::desktop_identity(config::app_config());
}

// Iterates the default main context until `done` holds or the time is up.
inline bool run_until(const std::function<bool()>& done, int timeout_ms = 15000) {
  return qm::testing::run_until(done, qm::testing::main_context_turn,
                                std::chrono::milliseconds(timeout_ms));
}

// Iterates for a while, so that anything queued gets its chance to arrive.
inline void settle(int ms = 300) {
  run_until([] { return false; }, ms);
}

// The private session's temporary folder (tests/run-in-session.sh).
inline std::filesystem::path session_root() {
  const char* root = std::getenv("QM_SESSION_ROOT");
  return root ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A program that appends each of its arguments, one a line, to `log`.
inline void write_recorder(const std::filesystem::path& program, const std::filesystem::path& log) {
  write_file(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >>'" +
                          log.string() + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

// A connection of its own to the session bus, as another program would have (owns its names,
// sends its own signals). Caller unrefs.
inline GDBusConnection* other_bus_connection() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return c;
}

// Takes a well-known name for `c`; false when it cannot.
inline bool own_name(GDBusConnection* c, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  if (!reply) return false;
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code == 1;
}

}  // namespace qm::platform::gtk::testing
