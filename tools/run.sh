#!/usr/bin/env bash
# Sets up the machine, builds the program and starts it against the stand-in service.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash tools/build-program.sh

# The stand-in service on 127.0.0.1:443, unless something already answers there.
standin_pid=
if (exec 3<>/dev/tcp/127.0.0.1/443) 2>/dev/null; then
  # Another build's stand-in has a certificate this build does not accept.
  curl -sf --max-time 5 --cacert build/standin/ca.pem https://localhost/desktop/latest.json \
    >/dev/null || echo "run: port 443 is taken by a service this build does not trust;" \
    "the start page will wait offline until it is free" >&2
else
  # Real lists (Debian's EasyList and EasyPrivacy) as the served set, so that pages show blocking.
  python3 tools/standin/standin.py --cert build/standin/server.pem \
    --key build/standin/server-key.pem --updater-key build/standin/updater.key --debian-lists &
  standin_pid=$!
  trap '[[ -n $standin_pid ]] && kill "$standin_pid" 2>/dev/null' EXIT
  for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/443) 2>/dev/null && break
    sleep 0.1
  done
fi
build/src/app/quillmark "$@"
