#!/usr/bin/env bash
# Inside a private session with a display (tests/run-in-session.sh --display): starts the openbox
# window manager (minimising, moving and focus need one), settles the web engine's settings for a
# virtual display, runs the command and stops the window manager again.
set -uo pipefail
export WEBKIT_DISABLE_COMPOSITING_MODE=1
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# Openbox names itself early and loads its theme late in start-up; windows mapped before it is
# done may stay unmanaged, so wait for the theme and a moment more.
for _ in $(seq 1 100); do
  xprop -root _OB_THEME 2>/dev/null | grep -q '=' && break
  sleep 0.1
done
sleep 0.5
"$@"
rc=$?
kill -0 "$wm" 2>/dev/null || echo "with-window-manager: openbox is gone" >&2
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $rc
