"""tests/browser/check_tools.sh, the browser tests' first check, on made-up
lock files and node_modules, with node stand-ins that tell a version of
their choosing and run the machine's node for everything else."""
import json
import os
import shutil
import subprocess
import unittest

from harness import temp_dir

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(REPO, "tests", "browser", "check_tools.sh")
NODE = shutil.which("node") or shutil.which("nodejs")

STAND_IN = """#!/bin/bash
[ "$1" = --version ] && {{ echo {version}; exit 0; }}
exec {node} "$@"
"""


class BrowserTools(unittest.TestCase):
    def check(self, node_version, locked, installed):
        """Runs the check with a node that says it is `node_version` (None: a
        node that fails), a lock file pinning `locked` = (version, engines)
        or nothing (None), and node_modules holding `installed` (None:
        nothing). Returns (status, stdout + stderr, lock file path)."""
        self.assertTrue(NODE, "no node on PATH (Debian package nodejs)")
        d = temp_dir(self)
        node = os.path.join(d, "node")
        with open(node, "w") as f:
            f.write(STAND_IN.format(version=node_version, node=NODE) if node_version
                    else "#!/bin/sh\necho 'error while loading shared libraries' >&2\nexit 127\n")
        chromium = os.path.join(d, "chromium")
        with open(chromium, "w") as f:
            f.write("#!/bin/sh\n")
        for path in (node, chromium):
            os.chmod(path, 0o755)
        packages = {"": {"devDependencies": {"playwright-core": locked[0]}}} if locked else {"": {}}
        if locked:
            packages["node_modules/playwright-core"] = {"version": locked[0], "engines": {"node": locked[1]}}
        lock = os.path.join(d, "package-lock.json")
        with open(lock, "w") as f:
            json.dump({"lockfileVersion": 3, "packages": packages}, f, indent=2)
        modules = os.path.join(d, "node_modules")
        if installed:
            os.makedirs(os.path.join(modules, "playwright-core"))
            with open(os.path.join(modules, "playwright-core", "package.json"), "w") as f:
                json.dump({"name": "playwright-core", "version": installed}, f, indent=2)
        proc = subprocess.run([CHECK, node, modules, lock, chromium], capture_output=True,
                              text=True, stdin=subprocess.DEVNULL, timeout=60)
        return proc.returncode, proc.stdout + proc.stderr, lock

    def test_passes_only_with_the_node_and_playwright_core_the_lock_file_asks_for(self):
        # (node, locked (version, engines), installed, what the output names; "" = passes)
        cases = [
            ("v18.0.0", ("1.61.1", ">=18"), "1.61.1", ""),
            ("v20.20.2", ("1.61.1", ">=18"), "1.61.1", ""),
            ("v22.1.0", ("1.66.0", ">=20"), "1.66.0", ""),
            ("v16.20.2", ("1.61.1", ">=18"), "1.61.1", "node >=18 for playwright-core 1.61.1 of LOCK, found v16.20.2"),
            ("v18.20.4", ("1.66.0", ">=20"), "1.66.0", "node >=20 for playwright-core 1.66.0 of LOCK, found v18.20.4"),
            ("v18.20.4", ("1.70.0", ">=18.19.1"), "1.70.0", ""),
            ("v18.19.0", ("1.70.0", ">=18.19.1"), "1.70.0", "found v18.19.0"),
            ("v20.20.2", ("1.61.1", ">=18"), "1.66.0", "playwright-core 1.61.1 in MODULES (npm ci), which holds 1.66.0"),
            ("v20.20.2", ("1.61.1", ">=18"), None, "playwright-core in MODULES (npm ci)"),
            ("v20.20.2", None, "1.61.1", "playwright-core in the lock file LOCK"),
            ("v20.20.2", ("1.80.0", "^20 || >=22"), "1.80.0", 'needs node ^20 || >=22'),
            (None, ("1.61.1", ">=18"), "1.61.1", 'error while loading shared libraries'),
        ]
        for node_version, locked, installed, names in cases:
            with self.subTest(node=node_version, locked=locked, installed=installed):
                status, out, lock = self.check(node_version, locked, installed)
                folder = os.path.dirname(lock)
                names = names.replace("LOCK", lock).replace("MODULES", os.path.join(folder, "node_modules"))
                if names:
                    self.assertEqual(status, 1, out)
                    self.assertIn("missing for the browser tests: ", out)
                    self.assertIn(names, out)
                    self.assertIn("scripts/setup --test installs them", out)
                else:
                    self.assertEqual(status, 0, out)
                    self.assertIn(f"node {node_version} at ", out)


if __name__ == "__main__":
    unittest.main()
