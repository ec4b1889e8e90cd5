#!/usr/bin/env bash
# Unpacks Debian's own node from the nodejs and libnode108 packages that
# scripts/setup --test fetched into DEBS (it installs neither), into a fresh
# OUT/root, and prints the path of OUT/bin/node, which runs it with its
# library. Its built-in modules are read from /usr/share/nodejs, where the
# Debian packages node-acorn, node-cjs-module-lexer and node-undici put them
# beside any other node. Fails, naming what is missing, when a package or a
# built-in module is not there or the node does not run.
# Usage: debian_node.sh DEBS OUT
set -euo pipefail
debs=$1 out=$2
missing=()
packages=()
for name in nodejs libnode108; do
  found=("$debs/${name}"_*.deb)
  if [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ]; then
    packages+=("${found[0]}")
  else
    missing+=("the Debian package $name as one ${name}_*.deb in $debs")
  fi
done
for name in acorn cjs-module-lexer undici; do
  [ -d "/usr/share/nodejs/$name" ] || missing+=("/usr/share/nodejs/$name (Debian package node-$name)")
done
if [ ${#missing[@]} -gt 0 ]; then
  for what in "${missing[@]}"; do echo "missing for the browser tests on Debian's node: $what" >&2; done
  echo "scripts/setup --test fetches and installs them" >&2
  exit 1
fi

out=$(realpath -m "$out")
rm -rf "$out/root" "$out/bin"
mkdir -p "$out/root" "$out/bin"
for deb in "${packages[@]}"; do dpkg-deb -x "$deb" "$out/root"; done
library=$(find "$out/root" -name 'libnode.so.*' -printf '%h\n' -quit)
# The library path reaches the processes node starts (the test runner's own
# children among them); the folder holds no other library.
printf '#!/bin/bash\nLD_LIBRARY_PATH=%q${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} exec %q "$@"\n' \
  "$library" "$out/root/usr/bin/node" >"$out/bin/node"
chmod 755 "$out/bin/node"
if ! failure=$("$out/bin/node" -e 0 2>&1); then
  echo "Debian's node unpacked from $debs does not run: ${failure%%$'\n'*}" >&2
  exit 1
fi
echo "$out/bin/node"
