#pragma once

// Owns org.kde.StatusNotifierWatcher on the session bus and keeps the list of registered items
// until SIGTERM or SIGINT. Prints "ready" once the name is owned, and one line per item that
// comes or goes. Answers the exit code.
int serve_watcher();
