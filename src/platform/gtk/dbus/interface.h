#pragma once

#include <gio/gio.h>

#include <string>

namespace qm::platform::gtk {

// The interface `name` of introspection XML that is a constant of the program; parsed once and
// kept for the life of the process.
GDBusInterfaceInfo* dbus_interface(const char* xml, const char* name);

// The message of `error`, or `fallback` without one; frees the error.
std::string take_error(GError* error, const char* fallback);

// The object path a bus name's owner exports under: "com.example.App" gives "/com/example/App"
// (characters a path cannot hold become "_").
std::string dbus_object_path(const std::string& name);

}  // namespace qm::platform::gtk
