#!/usr/bin/env bash
# Fails when a tracked C++ file of the repository differs from what Debian's
# clang-format 14 makes of it with the repository's .clang-format, and names
# each such file. Usage: check_format.sh REPO
set -euo pipefail
repo=$1
formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
  echo "missing: $formatter (Debian package clang-format; scripts/setup --test installs it)" >&2
  exit 1
fi
files=$(git -C "$repo" ls-files -- '*.cpp' '*.h')
if [ -z "$files" ]; then
  echo "no tracked C++ file found in $repo" >&2
  exit 1
fi
cd "$repo"
differ=0 count=0
while IFS= read -r file; do
  count=$((count + 1))
  if ! "$formatter" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "differs from .clang-format: $file (clang-format-14 -i $file)" >&2
    differ=$((differ + 1))
  fi
done <<<"$files"
if [ "$differ" -gt 0 ]; then
  echo "$differ of $count C++ files differ from .clang-format" >&2
  exit 1
fi
echo "$count C++ files as .clang-format has them"
