/*
 * Finds out whether web processes can be sandboxed on this machine, and gives a reason when they
 * cannot. Cheap checks of the environment, the two programs and the kernel come first; a trial run
 * of bubblewrap then settles it.
 */
#include "platform/gtk/web/sandbox.h"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {
namespace {

// Only the presence of the line counts, not its number: a process with no filters still has it,
// with 0. If the file cannot be read, the answer is false.
bool kernel_filters_system_calls() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("Seccomp_filters:")) return true;
  return false;
}

// The first line of what a program printed, without its surrounding blanks.
std::string first_line(char* text) {
  // Cuts and strips the caller's buffer in place, then returns a copy: " a \nb" gives "a".
  if (!text) return {};
  if (char* end = std::strchr(text, '\n')) *end = '\0';
  return g_strstrip(text);
}

}  // namespace

WebSandbox check_web_sandbox(const std::string& bubblewrap, const std::string& dbus_proxy) {
  // Being set is enough, even to an empty value.
  if (std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"))
    return {false, "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set"};
  // Both are tested as paths, with no search through PATH.
  for (const std::string& program : {bubblewrap, dbus_proxy}) {
    if (access(program.c_str(), X_OK) != 0) return {false, program + " is not installed"};
  }
  if (!kernel_filters_system_calls())
    return {false, "the kernel cannot filter system calls (no seccomp filters)"};
  // The namespaces of a web process, around a program that does nothing.
  const std::vector<std::string> args = {bubblewrap,
                                         "--ro-bind",
                                         "/",
                                         "/",
                                         "--dev",
                                         "/dev",
                                         "--proc",
                                         "/proc",
                                         "--unshare-uts",
                                         "--unshare-ipc",
                                         "--unshare-pid",
                                         "--unshare-net",
                                         "--die-with-parent",
                                         "--",
                                         "true"};
  // These pointers lead into `args`, which must stay unchanged until the spawn returns.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char* said = nullptr;
  int wait_status = 0;
  GError* raw_error = nullptr;
  // Blocks until the program ends. Its standard output is discarded and its standard error kept
  // for the reason below.
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                                nullptr, nullptr, &said, &wait_status, &raw_error);
  GCharPtr stderr_text(said);
  GErrorPtr error(raw_error);
  if (!ran) return {false, bubblewrap + " does not start: " + error->message};
  // A successful spawn only means that bubblewrap started; a non-zero exit or a death by signal is
  // caught here.
  if (!g_spawn_check_wait_status(wait_status, nullptr)) {
    const std::string why = first_line(stderr_text.get());
    return {false, "bubblewrap cannot make the sandbox's namespaces here" +
                       (why.empty() ? std::string() : ": " + why)};
  }
  return {true, {}};
}

}  // namespace qm::platform::gtk
