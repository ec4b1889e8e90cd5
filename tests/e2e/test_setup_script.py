"""scripts/setup as a newcomer runs it, with apt-get, apt-cache, npm and
systemctl replaced by stand-ins that log their arguments and act out what
the real tools do to the machine, and id by one that gives the user id the
test chooses (root unless a test says otherwise). The script runs from a
copy in a temporary repository, and the PATH it is given holds the
stand-ins and the few real tools the script needs, nothing else, so a call
of anything else fails the script instead of running."""
import os
import shutil
import stat
import subprocess
import unittest

from harness import temp_dir

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SETUP = os.path.join(REPO, "scripts", "setup")
REAL_TOOLS = ("bash", "dirname", "mkdir", "rm", "mv", "mktemp", "chmod", "sed")

# What building and running need, and what only the tests and benchmarks do.
RUN_PACKAGES = {"build-essential", "cmake", "pkg-config", "libcpp-httplib-dev", "libbrotli-dev"}
TEST_PACKAGES = {"libgtest-dev", "libbenchmark-dev", "python3", "python3-prometheus-client",
                 "python3-brotli", "chromium", "nodejs", "clang", "libclang-rt-14-dev",
                 "clang-format", "wrk", "nginx-light", "node-acorn", "node-cjs-module-lexer",
                 "node-undici"}
DEBIAN_NODE = "18.20.4+dfsg-1~deb12u3"

# Logs "npm ARGS" and its working directory.
NPM = """#!/bin/bash
echo "npm $* in $PWD" >> "$SETUP_LOG"
"""
# Logs "apt-get ARGS" (and its working directory for a download). During an
# install it logs how the policy-rc.d in place answers a service start, and
# acts as the packages would: nginx-light enables the nginx unit, npm puts
# the npm stand-in on the PATH. With APT_FAIL set an install fails.
APT_GET = """#!/bin/bash
if [ "$1" = download ]; then
  echo "apt-get $* in $PWD" >> "$SETUP_LOG"
  exit 0
fi
echo "apt-get $*" >> "$SETUP_LOG"
[ "$1" = install ] || exit 0
if [ -x "$SETUP_POLICY_RC_D" ]; then
  "$SETUP_POLICY_RC_D" nginx start
  echo "policy-rc.d nginx start: $?" >> "$SETUP_LOG"
else
  echo "policy-rc.d nginx start: none" >> "$SETUP_LOG"
fi
[ -z "$APT_FAIL" ] || exit 100
for arg in "$@"; do
  case $arg in
    npm) /usr/bin/ln -s "$STAND_INS/npm.stand-in" "$STAND_INS/npm" ;;
    nginx-light) echo enabled > "$NGINX_STATE" ;;
  esac
done
"""
APT_CACHE = f"""#!/bin/bash
echo "apt-cache $*" >> "$SETUP_LOG"
printf 'Package: libnode108\\nVersion: {DEBIAN_NODE}\\nArchitecture: amd64\\n'
"""
# Logs "systemctl ARGS"; the nginx unit's state is kept in $NGINX_STATE.
SYSTEMCTL = """#!/bin/bash
echo "systemctl $*" >> "$SETUP_LOG"
case "$*" in
  "is-enabled --quiet nginx") [ "$(/usr/bin/cat "$NGINX_STATE" 2>/dev/null)" = enabled ] ;;
  "disable nginx") echo disabled > "$NGINX_STATE" ;;
  *) exit 1 ;;
esac
"""
# Answers "id -u" with $SETUP_UID.
ID = """#!/bin/bash
[ "$*" = -u ] || exit 1
echo "$SETUP_UID"
"""
# A policy-rc.d of the machine's own, as a container brings one.
OWN_POLICY = b"#!/bin/sh\n# the container's own\nexit 101\n"


def read_text(path):
    with open(path) as f:
        return f.read()


class SetupScript(unittest.TestCase):
    def run_setup(self, *args, npm_on_path=True, systemctl=True, nginx=None, own_policy=False,
                  apt_fails=False, uid=0):
        """Runs a copy of scripts/setup with `args` as user id `uid`. `nginx`
        is the nginx unit's state before ("enabled", "disabled" or None for
        none). Returns (status, stderr, log lines, repository copy,
        policy-rc.d path, nginx state after)."""
        d = temp_dir(self)
        repo = os.path.join(d, "repo")
        os.makedirs(os.path.join(repo, "scripts"))
        shutil.copy2(SETUP, os.path.join(repo, "scripts", "setup"))
        stand_ins = os.path.join(d, "bin")
        os.mkdir(stand_ins)
        for tool in REAL_TOOLS:
            os.symlink(f"/usr/bin/{tool}", os.path.join(stand_ins, tool))
        scripts = {"apt-get": APT_GET, "apt-cache": APT_CACHE, "npm.stand-in": NPM, "id": ID}
        if systemctl:
            scripts["systemctl"] = SYSTEMCTL
        for name, text in scripts.items():
            with open(os.path.join(stand_ins, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(stand_ins, name), 0o755)
        if npm_on_path:
            os.symlink(os.path.join(stand_ins, "npm.stand-in"), os.path.join(stand_ins, "npm"))
        nginx_state = os.path.join(d, "nginx.state")
        if nginx:
            with open(nginx_state, "w") as f:
                f.write(nginx + "\n")
        sbin = os.path.join(d, "sbin")
        os.mkdir(sbin)
        policy = os.path.join(sbin, "policy-rc.d")
        if own_policy:
            with open(policy, "wb") as f:
                f.write(OWN_POLICY)
            os.chmod(policy, 0o700)
        log = os.path.join(d, "calls.log")
        env = {"PATH": stand_ins, "SETUP_LOG": log, "STAND_INS": stand_ins,
               "NGINX_STATE": nginx_state, "SETUP_POLICY_RC_D": policy, "SETUP_UID": str(uid)}
        if apt_fails:
            env["APT_FAIL"] = "1"
        proc = subprocess.run([os.path.join(repo, "scripts", "setup"), *args], env=env, cwd=d,
                              capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        lines = read_text(log).splitlines() if os.path.exists(log) else []
        after = read_text(nginx_state).strip() if os.path.exists(nginx_state) else None
        return proc.returncode, proc.stderr, lines, repo, policy, after

    def installed(self, lines):
        """The packages of the one apt-get install line, after its options."""
        installs = [line.split()[2:] for line in lines if line.startswith("apt-get install")]
        self.assertEqual(len(installs), 1, lines)
        return {word for word in installs[0] if not word.startswith("-")}

    def test_run_set_up_asks_only_for_building_and_running(self):
        for npm_on_path in (True, False):
            with self.subTest(npm_on_path=npm_on_path):
                status, err, lines, *_ = self.run_setup(npm_on_path=npm_on_path)
                self.assertEqual(status, 0, err)
                self.assertEqual(lines[0], "apt-get update")
                self.assertEqual(self.installed(lines), RUN_PACKAGES)
                self.assertFalse([line for line in lines if line.startswith(("npm", "apt-get download"))],
                                 lines)

    def test_test_set_up_adds_the_test_packages_and_installs_npm_only_when_missing(self):
        for npm_on_path in (True, False):
            with self.subTest(npm_on_path=npm_on_path):
                status, err, lines, repo, *_ = self.run_setup("--test", npm_on_path=npm_on_path,
                                                              systemctl=False)
                self.assertEqual(status, 0, err)
                want = RUN_PACKAGES | TEST_PACKAGES | (set() if npm_on_path else {"npm"})
                self.assertEqual(self.installed(lines), want)
                # After the packages: Debian's own node fetched (not installed)
                # in the version Debian offers, then npm ci once, in the
                # repository.
                self.assertEqual(lines[0], "apt-get update")
                self.assertTrue(lines[1].startswith("apt-get install -y "), lines)
                self.assertEqual(lines[3:], [
                    "apt-cache show --no-all-versions libnode108",
                    f"apt-get download nodejs={DEBIAN_NODE} libnode108={DEBIAN_NODE} "
                    f"in {repo}/debian-node",
                    f"npm ci --no-audit --no-fund in {repo}",
                ])

    def test_test_set_up_starts_no_service_and_leaves_none_enabled(self):
        # (systemctl on PATH, nginx unit before, systemctl calls, nginx unit after)
        cases = [
            (True, None, ["is-enabled --quiet nginx"] * 2 + ["disable nginx"], "disabled"),
            (True, "disabled", ["is-enabled --quiet nginx"] * 2 + ["disable nginx"], "disabled"),
            # One the machine's owner enabled is kept.
            (True, "enabled", ["is-enabled --quiet nginx"], "enabled"),
            (False, None, [], "enabled"),
        ]
        for systemctl, before, calls, after in cases:
            for own_policy in (False, True):
                with self.subTest(systemctl=systemctl, nginx=before, own_policy=own_policy):
                    status, err, lines, _, policy, state = self.run_setup(
                        "--test", systemctl=systemctl, nginx=before, own_policy=own_policy)
                    self.assertEqual(status, 0, err)
                    self.assertIn("policy-rc.d nginx start: 101", lines)
                    self.assertEqual(
                        [line[len("systemctl "):] for line in lines if line.startswith("systemctl ")],
                        calls)
                    self.assertEqual(state, after)
                    self.assert_policy_as_before(policy, own_policy)

    def test_a_failed_install_leaves_policy_rc_d_as_it_was(self):
        for own_policy in (False, True):
            with self.subTest(own_policy=own_policy):
                status, err, lines, _, policy, _ = self.run_setup("--test", own_policy=own_policy,
                                                                  apt_fails=True)
                self.assertEqual(status, 100, err)
                self.assertIn("policy-rc.d nginx start: 101", lines)
                self.assertFalse([line for line in lines if line.startswith(("npm", "systemctl disable"))],
                                 lines)
                self.assert_policy_as_before(policy, own_policy)

    def assert_policy_as_before(self, policy, own_policy):
        """The policy-rc.d folder holds what it held before the set-up: the
        machine's own policy-rc.d, bytes and mode, or nothing."""
        folder = os.path.dirname(policy)
        if not own_policy:
            self.assertEqual(os.listdir(folder), [])
            return
        self.assertEqual(os.listdir(folder), ["policy-rc.d"])
        with open(policy, "rb") as f:
            self.assertEqual(f.read(), OWN_POLICY)
        self.assertEqual(stat.S_IMODE(os.stat(policy).st_mode), 0o700)

    def test_without_root_it_says_so_and_calls_nothing(self):
        # A normal user's id, and an id that reads as nothing.
        for uid, args in ((1000, []), (1000, ["--test"]), ("", ["--test"])):
            with self.subTest(uid=uid, args=args):
                status, err, lines, repo, policy, _ = self.run_setup(*args, uid=uid, own_policy=True)
                self.assertEqual(status, 1, err)
                self.assertEqual(err.decode().splitlines()[0],
                                 "scripts/setup needs root: it installs Debian packages with apt-get.")
                # Neither apt-get nor apt-cache nor npm ran, and nothing was
                # written: no policy-rc.d put aside, no debian-node/.
                self.assertEqual(lines, [])
                self.assert_policy_as_before(policy, True)
                self.assertEqual(sorted(os.listdir(repo)), ["scripts"])

    def test_unknown_arguments_install_nothing(self):
        for args in (["--tests"], ["--test", "--test"], ["-t"]):
            with self.subTest(args=args):
                status, err, lines, *_ = self.run_setup(*args)
                self.assertEqual((status, err, lines), (2, b"usage: scripts/setup [--test]\n", []))


if __name__ == "__main__":
    unittest.main()
