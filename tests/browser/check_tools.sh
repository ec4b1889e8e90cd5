#!/usr/bin/env bash
# Fails, naming each one, when a tool that the browser tests need is missing,
# so that a machine without them fails the suite instead of leaving the
# browser tests out. Usage: check_tools.sh NODE NODE_MODULES CHROMIUM
set -euo pipefail
node=$1 modules=$2 chromium=$3
missing=()
[ -x "$node" ] || missing+=("node (Debian package nodejs)")
[ -f "$modules/playwright-core/package.json" ] || missing+=("playwright-core in $modules (npm ci)")
[ -x "$chromium" ] || missing+=("$chromium (Debian package chromium)")
if [ ${#missing[@]} -gt 0 ]; then
  for tool in "${missing[@]}"; do echo "missing for the browser tests: $tool" >&2; done
  echo "scripts/setup --test installs them" >&2
  exit 1
fi
echo "browser test tools: $node, $modules/playwright-core, $chromium"
