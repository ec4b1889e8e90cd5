#!/usr/bin/env bash
# Fails, naming each one, when a tool that the browser tests need is missing
# or is not what the lock file asks for, so that a machine without them fails
# the suite instead of leaving the browser tests out or failing each of them
# on one cause: node older than the `engines` of the playwright-core that the
# lock file pins, or a node_modules that holds another playwright-core.
# Usage: check_tools.sh NODE NODE_MODULES LOCK_FILE CHROMIUM
set -euo pipefail
node=$1 modules=$2 lock=$3 chromium=$4
missing=()
# facts: the locked and the installed playwright-core's versions and the node
# range that the locked one needs, "-" where absent, as the node under test
# reads them.
if [ ! -x "$node" ]; then
  missing+=("node (Debian package nodejs)")
elif ! found=$("$node" --version 2>&1) || ! facts=$("$node" -e '
  const fs = require("fs");
  const read = (p) => { try { return JSON.parse(fs.readFileSync(p, "utf8")); } catch (e) { return {}; } };
  const entry = (read(process.argv[1]).packages || {})["node_modules/playwright-core"] || {};
  const installed = read(process.argv[2] + "/playwright-core/package.json").version;
  console.log([entry.version, installed, (entry.engines || {}).node].map((v) => v || "-").join(" "));
' "$lock" "$modules" 2>&1); then
  failure=${facts:-$found}
  missing+=("a node that runs: $node failed with \"${failure%%$'\n'*}\"")
else
  read -r locked installed needed <<<"$facts"
  if [ "$locked" = - ]; then
    missing+=("playwright-core in the lock file $lock")
  elif [ "$installed" = - ]; then
    missing+=("playwright-core in $modules (npm ci)")
  elif [ "$installed" != "$locked" ]; then
    missing+=("playwright-core $locked in $modules (npm ci), which holds $installed")
  fi
  # playwright-core states its node as ">=MAJOR[.MINOR[.PATCH]]".
  if [[ $needed =~ ^\>=\ *([0-9]+(\.[0-9]+){0,2})$ ]]; then
    if ! printf '%s\n%s\n' "${BASH_REMATCH[1]}" "${found#v}" | sort -V -C; then
      missing+=("node $needed for playwright-core $locked of $lock, found $found at $node")
    fi
  elif [ "$needed" != - ]; then
    missing+=("a node range this check reads: playwright-core $locked of $lock needs node $needed")
  fi
fi
[ -x "$chromium" ] || missing+=("$chromium (Debian package chromium)")
if [ ${#missing[@]} -gt 0 ]; then
  for tool in "${missing[@]}"; do echo "missing for the browser tests: $tool" >&2; done
  echo "scripts/setup --test installs them" >&2
  exit 1
fi
echo "browser test tools: node $found at $node, playwright-core $installed in $modules, $chromium"
