"""scripts/run as a user starts it: from a folder of the user's, with paths
relative to that folder. It builds in the build folder that DASHBOARD_BUILD_DIR
names, this test's own, which is built already: the build only finds the
binary up to date."""
import os
import unittest

from harness import Dashboard, read_until_lines, temp_dir, write

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN = os.path.join(REPO, "scripts", "run")
RULES = b"rules:\n  - id: r1\n    field: amount\n    op: gt\n    action: deny\n"


class RunScript(unittest.TestCase):
    def test_relative_rules_path_is_found_beside_the_caller(self):
        self.assertTrue(os.environ.get("DASHBOARD_BUILD_DIR"),
                        "DASHBOARD_BUILD_DIR names the built folder for scripts/run to reuse")
        folder = temp_dir(self)
        write(os.path.join(folder, "rules.yaml"), RULES)
        dash = Dashboard("--rules", "rules.yaml", program=RUN, cwd=folder)
        self.addCleanup(dash.stop)
        dash.start(wait=False)
        dash.wait_ready(timeout=120.0)
        status = dash.health()["ruleset"]
        self.assertEqual((status["location"], status["active"], status["last_error"]),
                         ("rules.yaml", True, ""))
        self.assertEqual(status["bytes"], len(RULES))
        # The build's progress stays off standard output.
        self.assertEqual(read_until_lines(dash.proc.stdout, 2, timeout=10.0),
                         (f"Tallowmere dashboard listening on http://127.0.0.1:{dash.port}\n"
                          "Sources: decision_log=<none> dead_letter_log=<none> "
                          "metrics_url=<none> results_jsonl=<none> rules=rules.yaml\n").encode())


if __name__ == "__main__":
    unittest.main()
