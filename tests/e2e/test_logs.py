"""The decision log and the dead-letter log as a running dashboard reads them."""
import os
import pwd
import shutil
import subprocess
import unittest

from harness import Dashboard, temp_dir, write

UNREADABLE = "file not found or not readable"

DECISIONS = (
    '{"ts_ms":1700000000001,"ruleset_version":"v1","batch_row":0,"matched":true,'
    '"decision":"deny","score":0.5,"risk_band":"high","winning_rule_id":"r1"}\n'
    '{"ts_ms":1700000000002,"ruleset_version":"v1","batch_row":1,"matched":false,'
    '"decision":"allow","score":1.5,"risk_band":"low","winning_rule_id":""}\n'
)
ERRORS = (
    '{"ts_ms":1700000000003,"code":"E_PARSE","message":"bad \\"row\\"",'
    '"source":"in.csv","row_index":4,"column_name":"amount"}\n'
    '\n'
    '{"ts_ms":1700000000004,"code":"E_PARSE","message":"m","source":"in.csv"}\n'
)


DECISION_ROWS = [
    {"ts_ms": 1700000000001, "ruleset_version": "v1", "batch_row": 0, "matched": True,
     "decision": "deny", "score": 0.5, "risk_band": "high", "winning_rule_id": "r1"},
    {"ts_ms": 1700000000002, "ruleset_version": "v1", "batch_row": 1, "matched": False,
     "decision": "allow", "score": 1.5, "risk_band": "low", "winning_rule_id": ""},
]
ERROR_ROWS = [
    {"ts_ms": 1700000000003, "code": "E_PARSE", "message": 'bad "row"', "source": "in.csv",
     "row_index": 4, "column_name": "amount"},
    {"ts_ms": 1700000000004, "code": "E_PARSE", "message": "m", "source": "in.csv",
     "row_index": -1, "column_name": ""},
]


def read_ok(status, size):
    return (status["active"] and status["bytes"] == size and status["last_error"] == ""
            and status["last_success_ms"] > 0)


def read_failed(status, size):
    return (not status["active"] and status["configured"] and status["bytes"] == size
            and status["last_error"] == UNREADABLE and status["last_success_ms"] == 0)


def sources(doc):
    return {s["name"]: s for s in doc["sources"]}


class LogInputs(unittest.TestCase):
    def setUp(self):
        self.dir = temp_dir(self)
        self.decisions = os.path.join(self.dir, "decisions.ndjson")
        self.errors = os.path.join(self.dir, "dead_letter.ndjson")

    def start(self, *args, prefix=()):
        dash = Dashboard("--decision-log", self.decisions, "--dead-letter-log", self.errors, *args)
        dash.args = [*prefix, *dash.args]
        dash.start()
        self.addCleanup(dash.stop)
        return dash

    def test_reads_both_logs_and_reports_their_sizes(self):
        write(self.decisions, DECISIONS)
        write(self.errors, ERRORS)
        dash = self.start()
        health = dash.health()
        self.assertTrue(read_ok(health["decision_log"], len(DECISIONS)), health["decision_log"])
        self.assertTrue(read_ok(health["dead_letter_log"], len(ERRORS)), health["dead_letter_log"])
        self.assertEqual(health["decision_log"]["location"], self.decisions)
        self.assertEqual(health["dead_letter_log"]["location"], self.errors)
        self.assertEqual(dash.get_json("/api/decisions"),
                         {"total_recent": 2, "rows": DECISION_ROWS})
        self.assertEqual(dash.get_json("/api/errors"),
                         {"total_recent": 2, "code_counts": {"E_PARSE": 2}, "rows": ERROR_ROWS})

    def test_deleted_log_keeps_last_rows_until_it_is_recreated(self):
        write(self.decisions, DECISIONS)
        write(self.errors, ERRORS)
        dash = self.start()
        os.remove(self.decisions)
        doc = dash.wait_for(lambda d: read_failed(sources(d)["decision_log"], -1))
        # The other log is unaffected, and the last good rows stay on show.
        self.assertTrue(read_ok(sources(doc)["dead_letter_log"], len(ERRORS)))
        self.assertEqual(dash.get_json("/api/decisions")["rows"], DECISION_ROWS)

        replacement = '{"decision":"review","score":3}\n'
        write(self.decisions, replacement)
        dash.wait_for(lambda d: read_ok(sources(d)["decision_log"], len(replacement)))
        self.assertEqual(dash.get_json("/api/decisions"), {"total_recent": 1, "rows": [
            {"ts_ms": 0, "ruleset_version": "", "batch_row": 0, "matched": False,
             "decision": "review", "score": 3, "risk_band": "", "winning_rule_id": ""}]})

        os.remove(self.errors)
        dash.wait_for(lambda d: read_failed(sources(d)["dead_letter_log"], -1))
        self.assertEqual(dash.get_json("/api/errors")["rows"], ERROR_ROWS)
        write(self.errors, "")
        dash.wait_for(lambda d: read_ok(sources(d)["dead_letter_log"], 0))
        self.assertEqual(dash.get_json("/api/errors"),
                         {"total_recent": 0, "code_counts": {}, "rows": []})

    def test_directory_as_path_reads_as_missing(self):
        os.mkdir(self.decisions)
        os.mkdir(self.errors)
        dash = self.start()
        health = dash.health()
        self.assertTrue(read_failed(health["decision_log"], -1), health["decision_log"])
        self.assertTrue(read_failed(health["dead_letter_log"], -1), health["dead_letter_log"])
        self.assertEqual(dash.get_json("/api/decisions"), {"total_recent": 0, "rows": []})

    def test_unreadable_file_reports_its_size(self):
        prefix = []
        if os.geteuid() == 0:
            # Root reads any file: run the dashboard as nobody for this case.
            setpriv = shutil.which("setpriv")
            try:
                nobody = pwd.getpwnam("nobody")
            except KeyError:
                nobody = None
            if setpriv is None or nobody is None:
                self.skipTest("running as root without setpriv or the user nobody to drop to")
            prefix = [setpriv, f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                      "--clear-groups", "--"]
            probe = subprocess.run([*prefix, os.environ["DASHBOARD_BIN"], "--help"],
                                   capture_output=True, timeout=20)
            if probe.returncode != 0:
                self.skipTest("the user nobody cannot run the dashboard binary here: "
                              + probe.stderr.decode(errors="replace").strip())
            os.chmod(self.dir, 0o755)
        write(self.decisions, DECISIONS)
        write(self.errors, ERRORS)
        os.chmod(self.decisions, 0)
        os.chmod(self.errors, 0o644)
        dash = self.start(prefix=prefix)
        health = dash.health()
        self.assertTrue(read_failed(health["decision_log"], len(DECISIONS)), health["decision_log"])
        self.assertTrue(read_ok(health["dead_letter_log"], len(ERRORS)), health["dead_letter_log"])
        self.assertEqual(dash.get_json("/api/decisions")["rows"], [])
        self.assertEqual(dash.get_json("/api/errors")["rows"], ERROR_ROWS)


if __name__ == "__main__":
    unittest.main()
