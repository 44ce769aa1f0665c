#!/usr/bin/env bash
# Runs a command on a private session bus and a private X display (no tray host, no window
# manager of the desktop the tests happen to run in).
set -euo pipefail
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$@"
