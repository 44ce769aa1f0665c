#!/usr/bin/env bash
# Runs a command in a private desktop session, for tests of the real platform backend:
#   tests/run-in-session.sh [--display] [--wm] [--keyring] [--net] [--notify-server RECORD_FILE] -- COMMAND...
# Always: fresh HOME and XDG folders in a temporary folder (removed afterwards), system data
# folders limited to what the toolkit needs (no other application's desktop entry is visible, so
# nothing real is ever launched), and a session bus of its own that starts no service by itself.
#   --display        an X server (Xvfb on a display number it picks itself, so that parallel
#                    tests never race for one), with a socket folder of its own where the system
#                    permits a mount namespace
#   --wm             the openbox window manager on that display (implies --display): without
#                    one, windows cannot be minimised, moved or focused as a person would
#   --keyring        an unlocked gnome-keyring with a fresh login keyring (secret service)
#   --net            a network of its own with loopback only, so that a stand-in on a fixed port
#                    belongs to this session alone and nothing outside reaches it; QM_PRIVATE_NET
#                    is then 1. Where the system permits no network namespace, the session shares
#                    the machine's network and QM_PRIVATE_NET stays unset.
#   --notify-server  the stand-in notification server, recording to RECORD_FILE; its path is
#                    taken from QM_NOTIFY_STAND_IN
# The command finds the temporary folder in QM_SESSION_ROOT.
set -euo pipefail

display=0 wm=0 keyring=0 net=0 notify_record=""
args=("$@")
while (($#)); do
  case "$1" in
    --display) display=1 ;;
    --wm) display=1 wm=1 ;;
    --keyring) keyring=1 ;;
    --net) net=1 ;;
    --notify-server) notify_record=$2; shift ;;
    --) shift; break ;;
    *) echo "run-in-session: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
(($#)) || { echo "run-in-session: no command" >&2; exit 2; }

# Namespaces of the session's own: a network (--net), and with a display a mount namespace whose
# /tmp/.X11-unix is its own. Sandboxed web processes reach the X server only through the socket
# file there, and an X server starting in another session (another network namespace above all)
# replaces or removes a socket file of the same display number in a shared folder.
if [[ -z "${QM_SESSION_INNER:-}" && -z "${QM_NS_INNER:-}" ]] && ((net || display)); then
  tries=()
  ((net && display)) && tries+=("--net --mount")
  ((net)) && tries+=("--net")
  ((display)) && tries+=("--mount")
  for flags in "${tries[@]}"; do
    # As root a namespace of its own will do; otherwise one owned by a user namespace.
    for user in "" "--map-root-user"; do
      # shellcheck disable=SC2086
      if unshare $flags $user true 2>/dev/null; then
        inner_env=(QM_NS_INNER=1)
        [[ $flags == *--net* ]] && inner_env+=(QM_NET_INNER=1)
        [[ $flags == *--mount* ]] && inner_env+=(QM_MOUNT_INNER=1)
        # shellcheck disable=SC2086
        exec unshare $flags $user -- env "${inner_env[@]}" bash "${BASH_SOURCE[0]}" "${args[@]}"
      fi
    done
  done
fi
if [[ -n "${QM_NET_INNER:-}" && -z "${QM_SESSION_INNER:-}" ]]; then
  # ip lives in sbin, which a user's PATH may leave out.
  PATH="$PATH:/usr/sbin:/sbin" ip link set lo up
  export QM_PRIVATE_NET=1
fi
if [[ -n "${QM_MOUNT_INNER:-}" && -z "${QM_SESSION_INNER:-}" ]]; then
  mkdir -p /tmp/.X11-unix
  if mount -t tmpfs -o mode=1777 qm-x11 /tmp/.X11-unix 2>/dev/null; then
    export QM_PRIVATE_X11=1
  fi
fi

if [[ -z "${QM_SESSION_INNER:-}" ]]; then
  root=$(mktemp -d "${TMPDIR:-/tmp}/qm-session.XXXXXX")
  # A web process of the program may still write its last files here while it ends after the
  # program; a second pass takes what the first found too late. The test's verdict is its own.
  trap 'rm -rf "$root" 2>/dev/null || rm -rf "$root" || true' EXIT
  mkdir -p "$root"/{home,config,data,cache,runtime,sysdata,services}
  chmod 700 "$root/runtime"
  # Only the parts of the system data the toolkit reads; no applications/ folder.
  for d in mime glib-2.0 icons themes fonts X11; do
    [[ -e /usr/share/$d ]] && ln -s "/usr/share/$d" "$root/sysdata/$d"
  done
  cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root/runtime</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$root/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  env_args=(
    HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
    XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" XDG_DATA_DIRS="$root/sysdata"
    XDG_CONFIG_DIRS="$root/sysconfig" XDG_CURRENT_DESKTOP=none
    GDK_BACKEND=x11 NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 GTK_USE_PORTAL=0 GSETTINGS_BACKEND=memory
    QM_SESSION_ROOT="$root" QM_SESSION_INNER=1
  )
  inner=(env "${env_args[@]}" bash "${BASH_SOURCE[0]}")
  ((display)) && inner+=(--display)
  ((wm)) && inner+=(--wm)
  ((keyring)) && inner+=(--keyring)
  [[ -n "$notify_record" ]] && inner+=(--notify-server "$notify_record")
  inner+=(-- "$@")
  unset DISPLAY DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
  dbus-run-session --config-file="$root/bus.conf" -- "${inner[@]}"
  exit $?
fi

# Inside the session.
children=()
# The session's helpers end before the session does: one that still ran would write into a folder
# being removed. Bounded, since a helper of a display that stopped answering may not end.
cleanup() {
  local p
  for p in "${children[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${children[@]}"; do timeout 10 tail --pid="$p" -f /dev/null 2>/dev/null || true; done
}
trap cleanup EXIT

wait_for_name() {
  local name=$1
  for _ in $(seq 1 100); do
    if timeout 5 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$name" 2>/dev/null | grep -q true; then
      return 0
    fi
    sleep 0.1
  done
  echo "run-in-session: $name did not appear on the bus" >&2
  return 1
}

if ((display)); then
  # With a socket folder of its own the display number needs no lock file in the shared /tmp.
  xvfb_lock=()
  [[ -n "${QM_PRIVATE_X11:-}" ]] && xvfb_lock=(-nolock)
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp "${xvfb_lock[@]}" \
    3>"$QM_SESSION_ROOT/display" 2>"$QM_SESSION_ROOT/xvfb.log" &
  children+=("$!")
  # Many sessions starting at once on a loaded machine can keep Xvfb from its display a while.
  for _ in $(seq 1 300); do
    [[ -s "$QM_SESSION_ROOT/display" ]] && break
    sleep 0.1
  done
  [[ -s "$QM_SESSION_ROOT/display" ]] || { echo "run-in-session: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(tr -d '[:space:]' <"$QM_SESSION_ROOT/display")"
fi
if ((wm)); then
  start_wm() {
    XDG_CONFIG_DIRS=/etc/xdg XDG_DATA_DIRS=/usr/share openbox --sm-disable \
      >>"$QM_SESSION_ROOT/openbox.log" 2>&1 &
    wm_pid=$!
    children+=("$wm_pid")
    # The tests find the session's window manager here.
    echo "$wm_pid" >>"$QM_SESSION_ROOT/openbox.pids"
  }
  start_wm
  wm_ready=0 wm_starts=1
  for _ in $(seq 1 300); do
    # Bounded: a client of a display that stopped answering would wait for good.
    if timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id #"; then
      wm_ready=1
      break
    fi
    # On a loaded machine openbox can fail to take the display; it gets two more tries.
    if ! kill -0 "$wm_pid" 2>/dev/null && ((wm_starts < 3)); then
      start_wm
      wm_starts=$((wm_starts + 1))
    fi
    sleep 0.1
  done
  if ((!wm_ready)); then
    echo "run-in-session: the window manager did not start" >&2
    cat "$QM_SESSION_ROOT/openbox.log" >&2
    exit 1
  fi
fi
if ((keyring)); then
  # An empty password creates and unlocks a fresh login keyring in the private HOME.
  out=$(printf '\n' | timeout 30 gnome-keyring-daemon --unlock --components=secrets) ||
    { echo "run-in-session: the keyring did not start" >&2; exit 1; }
  pid=$(sed -n 's/^GNOME_KEYRING_PID=//p' <<<"$out")
  [[ -n "$pid" ]] && children+=("$pid")
  wait_for_name org.freedesktop.secrets
fi
if [[ -n "$notify_record" ]]; then
  "${QM_NOTIFY_STAND_IN:?QM_NOTIFY_STAND_IN names the stand-in notification server}" \
    --record "$notify_record" >/dev/null &
  children+=("$!")
  wait_for_name org.freedesktop.Notifications
fi
"$@"
