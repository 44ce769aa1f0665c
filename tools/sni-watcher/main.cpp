// sni-watcher: a StatusNotifierWatcher and a remote control for the items it registers.
//   sni-watcher serve                     own the watcher name until SIGTERM
//   sni-watcher dump                      the first item's properties and menu as JSON
//   sni-watcher activate [X Y]            left click
//   sni-watcher secondary-activate [X Y]  middle click
//   sni-watcher context-menu [X Y]
//   sni-watcher scroll [DELTA ORIENTATION]
//   sni-watcher click LABEL|#N            a click on a menu entry
// Client commands wait up to --wait SECONDS (default 10) for an item to be registered.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "item_client.h"
#include "watcher_service.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  double wait = 10;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--wait") {
      wait = std::atof(args[i + 1].c_str());
      args.erase(args.begin() + i, args.begin() + i + 2);
      break;
    }
  }
  if (args.empty()) {
    std::fprintf(stderr,
                 "usage: sni-watcher serve | dump | activate | secondary-activate | context-menu |"
                 " scroll | click LABEL|#N  [--wait SECONDS]\n");
    return 2;
  }
  std::string command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "serve") return serve_watcher();
  if (command == "dump") return dump_item(wait);
  if (command == "activate") return call_item(wait, "Activate", rest);
  if (command == "secondary-activate") return call_item(wait, "SecondaryActivate", rest);
  if (command == "context-menu") return call_item(wait, "ContextMenu", rest);
  if (command == "scroll") return call_item(wait, "Scroll", rest);
  if (command == "click" && rest.size() == 1) return click_menu(wait, rest[0]);
  std::fprintf(stderr, "sni-watcher: unknown command %s\n", command.c_str());
  return 2;
}
