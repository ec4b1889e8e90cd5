"""scripts/test runs every stage, also after one has failed, and ends with
the list of the stages that failed.

The script runs from a copy of itself in a temporary folder that stands for
the repository, with stand-ins for cmake and ctest first on PATH and for the
script that unpacks Debian's node: each records its arguments, and a step fails when its arguments
contain the text the case names. Nothing is built or tested for real.
"""
import os
import stat
import subprocess
import unittest

from harness import temp_dir, write

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(REPO, "scripts", "test")

# The stages in their order, as the script names them.
STAGES = [
    "optimised build",
    "browser tests on Debian 12's own node",
    "AddressSanitizer + UndefinedBehaviorSanitizer build",
    "ThreadSanitizer build of the concurrency tests",
    "libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer), bounded runs",
]
# The folder each stage's tests run in.
TEST_DIRS = ["build/release", "build/debian-node/build", "build/asan", "build/tsan",
             "build/fuzz"]

# A stand-in tool: appends its name and arguments to $CALLS, fails when they
# contain $FAIL_WHEN.
STAND_IN = """#!/usr/bin/env bash
echo "$(basename "$0") $*" >>"$CALLS"
if [ -n "$FAIL_WHEN" ] && [[ "$(basename "$0") $*" == *"$FAIL_WHEN"* ]]; then exit 3; fi
"""
# Stands for tests/browser/debian_node.sh: prints the path of a node.
DEBIAN_NODE = """#!/usr/bin/env bash
echo "debian_node.sh $*" >>"$CALLS"
if [ "$FAIL_WHEN" = debian_node.sh ]; then exit 1; fi
printf '#!/bin/sh\\necho v18.19.0\\n' >"$2/node"
chmod 755 "$2/node"
echo "$2/node"
"""


def executable(path, text):
    write(path, text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class TestScript(unittest.TestCase):
    def run_script(self, fail_when):
        """Runs the copy of scripts/test, with steps whose arguments contain
        `fail_when` failing (none when empty); returns (status, output,
        recorded calls)."""
        root = temp_dir(self)
        os.makedirs(os.path.join(root, "scripts"))
        with open(SCRIPT) as f:
            executable(os.path.join(root, "scripts", "test"), f.read())
        os.makedirs(os.path.join(root, "tests", "browser"))
        executable(os.path.join(root, "tests", "browser", "debian_node.sh"), DEBIAN_NODE)
        os.makedirs(os.path.join(root, "build", "debian-node"))
        tools = os.path.join(root, "tools")
        os.mkdir(tools)
        for tool in ("cmake", "ctest"):
            executable(os.path.join(tools, tool), STAND_IN)
        calls = os.path.join(root, "calls")
        write(calls, b"")
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], CALLS=calls,
                   FAIL_WHEN=fail_when)
        proc = subprocess.run([os.path.join(root, "scripts", "test")], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        with open(calls) as f:
            recorded = f.read().splitlines()
        return proc.returncode, proc.stdout.decode(), recorded

    def test_every_stage_runs_and_the_failed_ones_are_listed_at_the_end(self):
        cases = [
            # (steps that fail, stages listed as failed, test folders whose tests run)
            ("", [], TEST_DIRS),
            # the first stage's tests: every later stage still runs
            ("ctest --test-dir build/release", [0], TEST_DIRS),
            # a build that fails fails its stage, whose tests then do not run
            ("--build build/release", [0], TEST_DIRS[1:]),
            ("--build build/asan", [2], TEST_DIRS[:2] + TEST_DIRS[3:]),
            # configuring fails
            ("-B build/tsan", [3], TEST_DIRS[:3] + TEST_DIRS[4:]),
            # Debian's node cannot be unpacked
            ("debian_node.sh", [1], TEST_DIRS[:1] + TEST_DIRS[2:]),
            # the last stage's tests, and the tests of one in the middle
            ("--test-dir build/fuzz", [4], TEST_DIRS),
            ("-L concurrency", [3], TEST_DIRS),
            # the tests of every stage
            ("--test-dir build/", [0, 1, 2, 3, 4], TEST_DIRS),
        ]
        for fail_when, failed, tested in cases:
            with self.subTest(fail_when or "nothing fails"):
                status, output, calls = self.run_script(fail_when)
                lines = output.splitlines()
                self.assertEqual([line for line in lines if line in ["== " + s for s in STAGES]],
                                 ["== " + s for s in STAGES], output)
                self.assertEqual([c.split()[2] for c in calls if c.startswith("ctest ")], tested,
                                 output)
                if not failed:
                    self.assertEqual(status, 0, output)
                    self.assertEqual(lines[-1], "== every stage passed")
                    continue
                self.assertEqual(status, 1, output)
                self.assertEqual(lines[-len(failed) - 1:],
                                 ["== stages that failed (%d of 5):" % len(failed)]
                                 + ["  " + STAGES[i] for i in failed], output)


if __name__ == "__main__":
    unittest.main()
