#!/usr/bin/env bash
# Runs a command on a private X display (with the openbox window manager) and a private session
# bus, with private XDG folders, the way the real-backend tests need it.
set -uo pipefail
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qm-session.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp"/{config,data,cache,run}
chmod 700 "$tmp/run"
export XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/run
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GDK_BACKEND=x11
inner='openbox --sm-disable >/dev/null 2>&1 & wm=$!
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
"$@"; rc=$?
kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null
exit $rc'
dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash -c "$inner" run-in-session "$@" \
  2> >(grep -v -e 'Failed to set fd limit' -e 'Activating service' -e 'Successfully activated' \
         -e 'SpiRegistry daemon' >&2)
