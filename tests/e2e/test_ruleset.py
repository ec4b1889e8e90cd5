"""The rules files as a user meets them: the ruleset entry of /api/health and the /api/ruleset document."""
import json
import os
import unittest

from harness import Dashboard, temp_dir, write

VALID = b"rules:\n  - id: a\n    op: eq\n    action: deny\n"
# Quotes, backslashes, tabs and CRLF line ends, all of which must come back unchanged.
TRICKY = b'rules:\r\n  - id: "a\\\\b"\r\n\top: \'gt\' # note\r\n  - id: b\r\n    decision: "deny"\r\n'


def ruleset_status(dashboard):
    return dashboard.health()["ruleset"]


class ActiveFileHealth(unittest.TestCase):
    def test_editing_the_active_file_shows_in_health_on_the_next_cycles(self):
        d = temp_dir(self)
        active = os.path.join(d, "active.yaml")
        write(active, VALID)
        with Dashboard("--rules", active, poll_ms=100) as dash:
            status = ruleset_status(dash)
            self.assertEqual(status["location"], active)
            self.assertTrue(status["configured"])
            self.assertTrue(status["active"])
            self.assertEqual(status["bytes"], len(VALID))
            self.assertGreater(status["last_success_ms"], 0)
            self.assertEqual(status["last_error"], "")

            write(active, b"- id: a\n")
            broken = dash.wait_for(
                lambda doc: not {s["name"]: s for s in doc["sources"]}["ruleset"]["active"])
            status = {s["name"]: s for s in broken["sources"]}["ruleset"]
            self.assertEqual(status["last_error"], "missing top-level rules:")
            self.assertEqual(status["last_success_ms"], 0)
            self.assertEqual(status["bytes"], 8)

            os.remove(active)
            gone = dash.wait_for(
                lambda doc: {s["name"]: s for s in doc["sources"]}["ruleset"]["bytes"] == 0)
            status = {s["name"]: s for s in gone["sources"]}["ruleset"]
            self.assertEqual(status["last_error"], "file not found or not readable")
            self.assertEqual(dash.get_json("/api/ruleset")["active_bytes"], -1)

            write(active, VALID)
            mended = dash.wait_for(
                lambda doc: {s["name"]: s for s in doc["sources"]}["ruleset"]["active"])
            status = {s["name"]: s for s in mended["sources"]}["ruleset"]
            self.assertEqual(status["last_error"], "")
            self.assertGreater(status["last_success_ms"], 0)


class RulesetDocument(unittest.TestCase):
    def test_document_carries_validation_counts_texts_diff_and_history(self):
        d = temp_dir(self)
        active = os.path.join(d, "active.yaml")
        candidate = os.path.join(d, "candidate.yaml")
        history = os.path.join(d, "history")
        os.mkdir(history)
        write(active, TRICKY)
        write(candidate, VALID + b"  - id: b\n")
        write(os.path.join(history, "old.yaml"), b"- id: x\n")
        write(os.path.join(history, "new.yml"), VALID)
        write(os.path.join(history, "skip.txt"), VALID)
        os.utime(os.path.join(history, "old.yaml"), (1600000000, 1600000000))
        os.utime(os.path.join(history, "new.yml"), (1700000000.25, 1700000000.25))

        with Dashboard("--rules", active, "--candidate-rules", candidate,
                       "--rules-history-dir", history) as dash:
            resp = dash.get("/api/ruleset")
            self.assertEqual(resp.status, 200)
            self.assertEqual(resp.headers.get("content-type"), "application/json")
            doc = json.loads(resp.body)

        self.assertEqual(list(doc), [
            "active_path", "candidate_path", "history_dir", "active_configured",
            "candidate_configured", "active_valid", "candidate_valid", "active_modified_ms",
            "candidate_modified_ms", "active_bytes", "candidate_bytes", "active_rule_count",
            "candidate_rule_count", "active_error", "candidate_error", "operator_counts",
            "action_counts", "field_counts", "active_yaml", "candidate_yaml", "diff_rows",
            "versions"])
        self.assertEqual((doc["active_path"], doc["candidate_path"], doc["history_dir"]),
                         (active, candidate, history))
        self.assertTrue(doc["active_valid"] and doc["candidate_valid"])
        self.assertEqual(doc["active_bytes"], len(TRICKY))
        self.assertEqual(doc["active_modified_ms"], int(os.stat(active).st_mtime_ns // 1000000))
        self.assertEqual((doc["active_rule_count"], doc["candidate_rule_count"]), (2, 2))
        self.assertEqual(doc["operator_counts"], {"gt": 1})
        self.assertEqual(doc["action_counts"], {"deny": 1})
        self.assertEqual(doc["field_counts"], {})
        # The texts decode back to the files' bytes exactly.
        self.assertEqual(doc["active_yaml"].encode(), TRICKY)
        self.assertEqual(doc["candidate_yaml"].encode(), VALID + b"  - id: b\n")

        self.assertEqual([list(row) for row in doc["diff_rows"]],
                         [["line", "kind", "active", "candidate"]] * len(doc["diff_rows"]))
        self.assertEqual([(r["line"], r["kind"]) for r in doc["diff_rows"]],
                         [(2, "changed"), (3, "changed"), (4, "changed"), (5, "changed")])
        self.assertEqual(doc["diff_rows"][0]["active"], '  - id: "a\\\\b"')
        self.assertEqual(doc["diff_rows"][0]["candidate"], "  - id: a")

        self.assertEqual([v["path"] for v in doc["versions"]],
                         [os.path.join(history, "new.yml"), os.path.join(history, "old.yaml")])
        newest, oldest = doc["versions"]
        self.assertEqual(list(newest), ["path", "modified_ms", "bytes", "rule_count", "valid", "error"])
        self.assertEqual((newest["modified_ms"], newest["bytes"], newest["valid"], newest["error"]),
                         (1700000000250, len(VALID), True, ""))
        self.assertEqual((oldest["modified_ms"], oldest["rule_count"], oldest["valid"], oldest["error"]),
                         (1600000000000, 1, False, "missing top-level rules:"))

    def test_long_texts_are_cut_to_two_hundred_thousand_bytes(self):
        d = temp_dir(self)
        active = os.path.join(d, "active.yaml")
        text = b"rules:\n- id: a\n" + b"#" * 250000
        write(active, text)
        with Dashboard("--rules", active) as dash:
            doc = dash.get_json("/api/ruleset")
        self.assertEqual(doc["active_yaml"].encode(), text[:200000])
        self.assertEqual(doc["active_bytes"], len(text))


if __name__ == "__main__":
    unittest.main()
