/*
 * Hands links, files and settings pages to the desktop's programs and tells of failure through
 * util::Status. Files must exist and become URIs first; then open_file shares launch_uri with
 * open_url. Revealing is asynchronous: once the request is on the bus the caller gets success, and
 * a later failure only leads to the folder being opened instead.
 */
#include "platform/gtk/desktop/opener.h"

#include <gio/gio.h>

#include <array>
#include <memory>

#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {
namespace {

util::Status launch_uri(const char* uri) {
  ErrorSlot error;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, error.out())) {
    return util::fail(std::string("cannot open: ") + error.message());
  }
  return {};
}

// An empty result stands for an empty path as well as a missing file. GIO makes a GFile for any
// path without looking at the disk, hence the query.
GObjectRef<GFile> existing_file(const std::string& path) {
  if (path.empty()) return {};
  auto file = GObjectRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
  if (!g_file_query_exists(file.get(), nullptr)) return {};
  return file;
}

// Carries the folder's URI to the reply, which comes after reveal_file has returned and its locals
// are gone.
struct RevealCall {
  std::string folder_uri;
};

void on_show_items_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto call = unbox_from_glib<RevealCall>(data);
  ErrorSlot error;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  if (!reply)
    (void)launch_uri(call->folder_uri.c_str());  // no file manager took it: open the folder
}

}  // namespace

util::Status GioOpener::open_url(const std::string& url) {
  if (url.empty()) return util::fail("empty url");
  return launch_uri(url.c_str());
}

util::Status GioOpener::open_file(const std::string& path) {
  auto file = existing_file(path);
  if (!file) return util::fail("no such file");
  GCharPtr uri(g_file_get_uri(file.get()));
  return launch_uri(uri.get());
}

util::Status GioOpener::reveal_file(const std::string& path) {
  auto file = existing_file(path);
  if (!file) return util::fail("no such file");
  GCharPtr uri(g_file_get_uri(file.get()));
  auto parent = GObjectRef<GFile>::adopt(g_file_get_parent(file.get()));
  // The root folder has no parent, so for "/" the fallback opens "/" itself.
  GCharPtr folder_uri(g_file_get_uri(parent ? parent.get() : file.get()));

  ErrorSlot error;
  auto bus =
      GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  // Without a session bus the fallback runs at once, and here its status does reach the caller.
  if (!bus) return launch_uri(folder_uri.get());
  // In "(^ass)" the "^as" reads an array up to its null and copies the strings, so `uri` may go
  // when this method returns.
  const char* uris[] = {uri.get(), nullptr};
  // The timeout is in milliseconds: ten seconds without a reply count as a failure, and
  // on_show_items_done opens the folder.
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), G_VARIANT_TYPE_UNIT,
                         G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, on_show_items_done,
                         box_for_glib(std::make_unique<RevealCall>(RevealCall{folder_uri.get()})));
  return {};
}

util::Status GioOpener::open_default_apps_settings() {
  // The desktops' own pages for default applications, in order of how common they are.
  static const std::array<std::array<const char*, 3>, 3> candidates = {{
      {"gnome-control-center", "default-apps", nullptr},
      {"systemsettings", "kcm_componentchooser", nullptr},
      {"xfce4-mime-settings", nullptr, nullptr},
  }};
  // A program that is not installed or does not start gives way to the next. With only
  // systemsettings present, the first row is skipped and the second runs with
  // kcm_componentchooser.
  for (const auto& argv : candidates) {
    GCharPtr program(g_find_program_in_path(argv[0]));
    if (!program) continue;
    std::array<const char*, 3> args = argv;
    // g_spawn_async does not search PATH with the default flags, so the bare name is replaced by
    // the full path found above.
    args[0] = program.get();
    ErrorSlot error;
    if (g_spawn_async(nullptr, const_cast<char**>(args.data()), nullptr, G_SPAWN_DEFAULT, nullptr,
                      nullptr, nullptr, error.out())) {
      return {};
    }
  }
  return util::fail("no settings page for default applications on this desktop");
}

}  // namespace qm::platform::gtk
