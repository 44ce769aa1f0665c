#!/usr/bin/env bash
# Inside a private session with a display (tests/run-in-session.sh --display): starts the openbox
# window manager (minimising, moving and focus need one), settles the web engine's settings for a
# virtual display, runs the command and stops the window manager again.
set -uo pipefail
export WEBKIT_DISABLE_COMPOSITING_MODE=1
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 1 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
"$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $rc
