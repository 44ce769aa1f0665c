#!/usr/bin/env bash
# Runs a command on a private session bus and a private X display (no tray host, no window
# manager of the desktop the tests happen to run in).
set -euo pipefail
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
# Sessions started side by side by ctest begin their search for a free display at different
# numbers, so that two of them do not both take the first free one.
first=$((100 + $$ % 800))
exec dbus-run-session -- xvfb-run -a -n "$first" -s "-screen 0 1024x768x24 -nolisten tcp" "$@"
