"""scripts/setup as a newcomer runs it, with apt-get and npm replaced by
stand-ins that only log their arguments. The PATH it is given holds the
stand-ins and the few real tools the script needs, nothing else, so a call of
anything else fails the script instead of running."""
import os
import subprocess
import unittest

from harness import temp_dir

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SETUP = os.path.join(REPO, "scripts", "setup")
REAL_TOOLS = ("bash", "dirname")

# What building and running need, and what only the tests and benchmarks do.
RUN_PACKAGES = {"build-essential", "cmake", "pkg-config", "libcpp-httplib-dev", "libbrotli-dev"}
TEST_PACKAGES = {"libgtest-dev", "libbenchmark-dev", "python3", "python3-prometheus-client",
                 "python3-brotli", "chromium", "nodejs", "clang", "libclang-rt-14-dev",
                 "clang-format", "wrk", "nginx-light"}

# Logs "npm ARGS" and its working directory.
NPM = """#!/bin/bash
echo "npm $* in $PWD" >> "$SETUP_LOG"
"""
# Logs "apt-get ARGS"; installing npm puts the npm stand-in on the PATH, as
# the real package would.
APT_GET = """#!/bin/bash
echo "apt-get $*" >> "$SETUP_LOG"
for arg in "$@"; do
  if [ "$1" = install ] && [ "$arg" = npm ]; then
    /usr/bin/ln -s "$STAND_INS/npm.stand-in" "$STAND_INS/npm"
  fi
done
"""


class SetupScript(unittest.TestCase):
    def run_setup(self, *args, npm_on_path):
        """Runs scripts/setup with `args`; returns (status, stderr, log lines)."""
        d = temp_dir(self)
        stand_ins = os.path.join(d, "bin")
        os.mkdir(stand_ins)
        for tool in REAL_TOOLS:
            os.symlink(f"/usr/bin/{tool}", os.path.join(stand_ins, tool))
        for name, text in (("apt-get", APT_GET), ("npm.stand-in", NPM)):
            with open(os.path.join(stand_ins, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(stand_ins, name), 0o755)
        if npm_on_path:
            os.symlink(os.path.join(stand_ins, "npm.stand-in"), os.path.join(stand_ins, "npm"))
        log = os.path.join(d, "calls.log")
        env = {"PATH": stand_ins, "SETUP_LOG": log, "STAND_INS": stand_ins}
        proc = subprocess.run([SETUP, *args], env=env, cwd=d, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=60)
        lines = open(log).read().splitlines() if os.path.exists(log) else []
        return proc.returncode, proc.stderr, lines

    def installed(self, lines):
        """The packages of the one apt-get install line, after its options."""
        installs = [line.split()[2:] for line in lines if line.startswith("apt-get install")]
        self.assertEqual(len(installs), 1, lines)
        return {word for word in installs[0] if not word.startswith("-")}

    def test_run_set_up_asks_only_for_building_and_running(self):
        for npm_on_path in (True, False):
            with self.subTest(npm_on_path=npm_on_path):
                status, err, lines = self.run_setup(npm_on_path=npm_on_path)
                self.assertEqual(status, 0, err)
                self.assertEqual(lines[0], "apt-get update")
                self.assertEqual(self.installed(lines), RUN_PACKAGES)
                self.assertFalse([line for line in lines if line.startswith("npm")], lines)

    def test_test_set_up_adds_the_test_packages_and_installs_npm_only_when_missing(self):
        for npm_on_path in (True, False):
            with self.subTest(npm_on_path=npm_on_path):
                status, err, lines = self.run_setup("--test", npm_on_path=npm_on_path)
                self.assertEqual(status, 0, err)
                want = RUN_PACKAGES | TEST_PACKAGES | (set() if npm_on_path else {"npm"})
                self.assertEqual(self.installed(lines), want)
                # npm ci runs once, in the repository, after the packages are in.
                self.assertEqual(lines[0], "apt-get update")
                self.assertTrue(lines[1].startswith("apt-get install -y "), lines)
                self.assertEqual(lines[2:], [f"npm ci --no-audit --no-fund in {REPO}"])

    def test_unknown_arguments_install_nothing(self):
        for args in (["--tests"], ["--test", "--test"], ["-t"]):
            with self.subTest(args=args):
                status, err, lines = self.run_setup(*args, npm_on_path=True)
                self.assertEqual((status, err, lines), (2, b"usage: scripts/setup [--test]\n", []))


if __name__ == "__main__":
    unittest.main()
