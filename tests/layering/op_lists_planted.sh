#!/bin/sh
# The op-list check passes on the lists as written and fails on each with one row taken out.
# Usage: op_lists_planted.sh QM_OPLIST SOURCE_ROOT
set -u
oplist=$1
root=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
planted() {  # kind, file, line to take out
  "$oplist" check "$1" "$2" || { echo "FAIL: $2 as written does not pass"; status=1; }
  grep -v -- "$3" "$2" >"$scratch/list.json"
  if cmp -s "$2" "$scratch/list.json"; then
    echo "FAIL: $2 has no line $3"
    status=1
  elif "$oplist" check "$1" "$scratch/list.json" 2>"$scratch/err"; then
    echo "FAIL: $2 without $3 passes"
    status=1
  elif ! grep -q "differs from the op tables" "$scratch/err"; then
    echo "FAIL: no reason given:"; cat "$scratch/err"; status=1
  fi
}
planted browser "$root/dist/browser/ops.json" '"find_clear",'
planted browser "$root/dist/browser/ops.json" '"history_clear": \["history"\],'
planted docs "$root/src/docs/page/doc_ops.json" '"sync": \[\],'
exit $status
