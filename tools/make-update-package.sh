#!/usr/bin/env bash
# Makes an update package from a build: installs it into a fresh folder, packs that folder as
# OUT/quillmark-VERSION.tar.gz and signs it with minisign (OUT/quillmark-VERSION.tar.gz.minisig).
# The secret key is the caller's; none is kept in the repository.
#   tools/make-update-package.sh BUILD_DIR OUT_DIR SECRET_KEY_FILE VERSION
set -euo pipefail
if (($# != 4)); then
  echo "usage: $0 BUILD_DIR OUT_DIR SECRET_KEY_FILE VERSION" >&2
  exit 2
fi
build=$1 out=$2 key=$3 version=$4
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/quillmark" >/dev/null
[[ -f "$stage/quillmark/.quillmark-bundle" ]] || { echo "not a bundle build (QM_SELF_UPDATE=OFF)" >&2; exit 1; }
mkdir -p "$out"
package="$out/quillmark-$version.tar.gz"
tar --owner=0 --group=0 --numeric-owner -czf "$package" -C "$stage/quillmark" .
minisign -S -s "$key" -m "$package" -t "quillmark $version linux-x86_64" </dev/null >/dev/null
echo "$package"
