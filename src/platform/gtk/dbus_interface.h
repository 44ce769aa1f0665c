#pragma once

#include <gio/gio.h>

#include <string>

namespace qm::platform::gtk {

// The interface `name` of introspection XML that is a constant of the program; parsed once and
// kept for the life of the process.
GDBusInterfaceInfo* dbus_interface(const char* xml, const char* name);

// The message of `error`, or `fallback` without one; frees the error.
std::string take_error(GError* error, const char* fallback);

}  // namespace qm::platform::gtk
