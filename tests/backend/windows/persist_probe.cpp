// "write" stores a cookie through a web view of the persistent data store; "read", run later as
// a new process, answers 0 only when that cookie is still there: the service session survives a
// restart.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "config/app_context.h"
#include "platform/gtk/platform.h"
#include "support/run_until_glib.h"

using namespace qm::platform;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto p = gtk::Platform::create(qm::config::desktop_identity(qm::config::app_config()));
  if (!p) return 2;
  auto* w = p->windows.create_window({.label = "main", .visible = false});
  auto* v = w->add_web_view({.label = "main", .data = DataStore::persistent});
  bool done = false;
  int rc = 1;
  if (std::strcmp(argv[1], "write") == 0) {
    Cookie c{.name = "qm_session", .value = "kept", .domain = "127.0.0.1", .max_age = 3600};
    v->set_cookie(c, [&](bool ok) {
      rc = ok ? 0 : 1;
      done = true;
    });
  } else {
    v->cookies("http://127.0.0.1/", [&](std::vector<Cookie> list) {
      for (auto& c : list)
        if (c.name == "qm_session" && c.value == "kept") rc = 0;
      done = true;
    });
  }
  if (!qm::testing::run_until([&] { return done; }, qm::testing::main_context_turn,
                              std::chrono::seconds(30)))
    return 3;
  std::printf("%s: %s\n", argv[1], rc == 0 ? "ok" : "missing");
  return rc;
}
