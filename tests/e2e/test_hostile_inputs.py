"""Hostile inputs, each given to a running dashboard.

Every row of the table sets up one input that a careless reader would choke
on, starts a dashboard on it, checks that the documents say what the input
rules say, and then that the process still answers every route with a whole,
valid document. Nothing may hang: a FIFO must never be opened, a symbolic
link loop never followed for ever.
"""
import json
import os
import time
import unittest

from exporter import Exporter
from harness import ROUTES, Dashboard, assert_ends_clean, http_get, temp_dir, write

MIB = 1024 * 1024
UNREADABLE = "file not found or not readable"
GOOD_DECISION = b'{"ts_ms":7,"decision":"deny","score":0.5}\n'
VALID_RULES = b"rules:\n  - id: a\n    op: eq\n"


def body_endpoint(test, body):
    """A metrics endpoint that answers every scrape with `body`, stopped when
    `test` ends."""
    endpoint = Exporter(body=body)
    test.addCleanup(endpoint.stop)
    return endpoint.start()


def parse(resp):
    """The document of a response, its bytes read as UTF-8 with replacement."""
    return json.loads(resp.body.decode("utf-8", errors="replace"))


# -- the cases: set up in a fresh folder, return the dashboard's arguments --

def long_line_without_feed(test, d):
    path = os.path.join(d, "decisions.ndjson")
    # A few good lines, then 20 MiB of one line that never ends.
    write(path, GOOD_DECISION * 3 + b'{"decision":"' + b"x" * (20 * MIB))
    test.size = os.path.getsize(path)
    return ["--decision-log", path, "--dead-letter-log", path, "--results-jsonl", path]


def check_long_line_without_feed(test, dash):
    health = dash.health()
    for name in ("decision_log", "dead_letter_log", "results_jsonl"):
        test.assertTrue(health[name]["active"], health[name])
        test.assertEqual(health[name]["bytes"], test.size)
    # Both windows lie inside the endless line, whose cut first line runs to
    # the end of the file: no rows. The results file has no line with a format.
    test.assertEqual(dash.get_json("/api/decisions")["rows"], [])
    test.assertEqual(dash.get_json("/api/errors")["rows"], [])
    test.assertEqual(dash.get_json("/api/benchmarks")["rows"], [])


def long_line_then_good_line(test, d):
    path = os.path.join(d, "decisions.ndjson")
    write(path, b"x" * (20 * MIB) + b"\n" + GOOD_DECISION)
    return ["--decision-log", path, "--dead-letter-log", path]


def check_long_line_then_good_line(test, dash):
    rows = dash.get_json("/api/decisions")["rows"]
    test.assertEqual([(r["ts_ms"], r["decision"]) for r in rows], [(7, "deny")])
    test.assertEqual(len(dash.get_json("/api/errors")["rows"]), 1)


def nul_bytes(test, d):
    decisions = os.path.join(d, "decisions.ndjson")
    write(decisions, b'{"ts_ms":5\x00,"decision":"de\x00ny","risk_band":"\x00"}\n\x00\x00\n')
    rules = os.path.join(d, "rules.yaml")
    write(rules, b"rules:\n  - id: a\x00b\n    op: e\x00q\n")
    test.metrics = body_endpoint(test, b'm\x00x{k="v\x00w"} 3\n\x00\x00 4\n')
    return ["--decision-log", decisions, "--rules", rules, "--metrics-url", test.metrics.url]


def check_nul_bytes(test, dash):
    doc = dash.get_json("/api/decisions")
    first = doc["rows"][0]
    test.assertEqual((first["ts_ms"], first["decision"], first["risk_band"]), (5, "de\x00ny", "\x00"))
    test.assertEqual(doc["total_recent"], 2)  # the line of NUL bytes is no blank line
    ruleset = dash.get_json("/api/ruleset")
    test.assertTrue(ruleset["active_valid"])
    test.assertEqual(ruleset["operator_counts"], {"e\x00q": 1})
    test.assertIn("a\x00b", ruleset["active_yaml"])
    samples = dash.get_json("/api/metrics")["metrics"]
    test.assertEqual([(s["name"], s["labels"], s["value"]) for s in samples],
                     [("m\x00x", {"k": "v\x00w"}, 3), ("\x00\x00", {}, 4)])


BAD_UTF8 = b"\xff\xfe\xc3(\xed\xa0\x80\xf8\x88\x80\x80\x80"


def invalid_utf8(test, d):
    decisions = os.path.join(d, "decisions.ndjson")
    write(decisions, b'{"decision":"' + BAD_UTF8 + b'","winning_rule_id":"r' + BAD_UTF8 + b'"}\n')
    errors = os.path.join(d, "dead_letter.ndjson")
    write(errors, b'{"code":"E' + BAD_UTF8 + b'","message":"' + BAD_UTF8 + b'"}\n')
    rules = os.path.join(d, "rules.yaml")
    write(rules, b"rules:\n  - id: " + BAD_UTF8 + b"\n    field: " + BAD_UTF8 + b"\n")
    test.metrics = body_endpoint(test, b'm{k="' + BAD_UTF8 + b'"} 1\n' + BAD_UTF8 + b" 2\n")
    return ["--decision-log", decisions, "--dead-letter-log", errors, "--rules", rules,
            "--metrics-url", test.metrics.url]


def check_invalid_utf8(test, dash):
    # The bytes pass through unchanged; a client decoding with replacement
    # still gets valid JSON.
    for path in ("/api/decisions", "/api/summary", "/api/errors", "/api/ruleset", "/api/metrics",
                 "/api/rules"):
        resp = dash.get(path)
        test.assertIn(BAD_UTF8, resp.body, path)
        parse(resp)
    field_counts = dash.get_json("/api/ruleset")["field_counts"]
    test.assertEqual(list(field_counts.values()), [1])


def huge_metrics_line(test, d):
    test.body = b"m" * (10 * MIB) + b' 1.5'
    test.metrics = body_endpoint(test, test.body)
    return ["--metrics-url", test.metrics.url]


def check_huge_metrics_line(test, dash):
    status = dash.health()["metrics_url"]
    test.assertTrue(status["active"], status)
    test.assertEqual(status["bytes"], len(test.body))
    samples = dash.get_json("/api/metrics")["metrics"]
    test.assertEqual([(len(s["name"]), s["value"]) for s in samples], [(10 * MIB, 1.5)])


def many_commas(test, d):
    test.metrics = body_endpoint(test, b"m{" + b"," * 100000 + b"} 1\n"
                                 b'n{a="1",' + b"," * 100000 + b'b="2"} 2\n'
                                 b'o{a="' + b"," * 100000 + b'"} 3\n')
    return ["--metrics-url", test.metrics.url]


def check_many_commas(test, dash):
    samples = dash.get_json("/api/metrics")["metrics"]
    test.assertEqual([(s["name"], s["labels"], s["value"]) for s in samples],
                     [("m", {}, 1), ("n", {"a": "1", "b": "2"}, 2), ("o", {"a": "," * 100000}, 3)])


def huge_rules_file(test, d):
    rule = b"  - id: r\n    op: eq\n"
    test.rules_count = (10 * MIB) // len(rule)
    active = os.path.join(d, "active.yaml")
    write(active, b"rules:\n" + rule * test.rules_count)
    test.size = os.path.getsize(active)
    candidate = os.path.join(d, "candidate.yaml")
    # One line more at the top shifts every line: the diff stops at 500 rows.
    write(candidate, b"# new\nrules:\n" + rule * test.rules_count)
    return ["--rules", active, "--candidate-rules", candidate]


def check_huge_rules_file(test, dash):
    status = dash.health()["ruleset"]
    test.assertTrue(status["active"], status)
    test.assertEqual(status["bytes"], test.size)
    doc = dash.get_json("/api/ruleset")
    test.assertEqual(doc["active_rule_count"], test.rules_count)
    test.assertEqual(doc["candidate_rule_count"], test.rules_count)
    test.assertEqual(doc["operator_counts"], {"eq": test.rules_count})
    test.assertEqual(len(doc["active_yaml"]), 200000)
    test.assertEqual(len(doc["diff_rows"]), 500)


def symlink_loops(test, d):
    history = os.path.join(d, "history")
    os.mkdir(history)
    write(os.path.join(history, "good.yaml"), VALID_RULES)
    os.symlink("b.yaml", os.path.join(history, "a.yaml"))
    os.symlink("a.yaml", os.path.join(history, "b.yaml"))
    os.symlink("self.yml", os.path.join(history, "self.yml"))
    os.symlink(".", os.path.join(history, "here.yaml"))
    os.symlink("..", os.path.join(history, "up"))
    looped = os.path.join(d, "loop.ndjson")
    os.symlink("loop.ndjson", looped)
    test.history = history
    return ["--rules-history-dir", history, "--decision-log", looped, "--rules", looped,
            "--results-jsonl", looped, "--candidate-rules", os.path.join(history, "a.yaml")]


def check_symlink_loops(test, dash):
    doc = dash.get_json("/api/ruleset")
    test.assertEqual([v["path"] for v in doc["versions"]],
                     [os.path.join(test.history, "good.yaml")])
    test.assertEqual((doc["active_bytes"], doc["active_error"]), (-1, UNREADABLE))
    test.assertEqual((doc["candidate_bytes"], doc["candidate_error"]), (-1, UNREADABLE))
    health = dash.health()
    test.assertEqual((health["decision_log"]["bytes"], health["decision_log"]["last_error"]),
                     (-1, UNREADABLE))
    test.assertEqual(health["results_jsonl"]["last_error"], UNREADABLE)


def fifos(test, d):
    names = ["rules.yaml", "candidate.yaml", "decisions.ndjson", "dead_letter.ndjson",
             "results.jsonl"]
    paths = [os.path.join(d, n) for n in names]
    for p in paths:
        os.mkfifo(p)
    history = os.path.join(d, "history")
    os.mkdir(history)
    os.mkfifo(os.path.join(history, "pipe.yaml"))
    write(os.path.join(history, "good.yaml"), VALID_RULES)
    test.history = history
    return ["--rules", paths[0], "--candidate-rules", paths[1], "--decision-log", paths[2],
            "--dead-letter-log", paths[3], "--results-jsonl", paths[4],
            "--rules-history-dir", history]


def check_fifos(test, dash):
    health = dash.health()
    for name in ("decision_log", "dead_letter_log", "results_jsonl", "ruleset"):
        test.assertFalse(health[name]["active"], health[name])
        test.assertEqual(health[name]["last_error"], UNREADABLE, name)
    test.assertEqual(health["decision_log"]["bytes"], -1)
    doc = dash.get_json("/api/ruleset")
    test.assertEqual((doc["active_bytes"], doc["candidate_bytes"]), (-1, -1))
    test.assertEqual([v["path"] for v in doc["versions"]],
                     [os.path.join(test.history, "good.yaml")])


CASES = [
    # (what, set up, check)
    ("a 20 MiB log line without a line feed", long_line_without_feed,
     check_long_line_without_feed),
    ("a 20 MiB line, then a good one", long_line_then_good_line, check_long_line_then_good_line),
    ("NUL bytes in logs, rules and metrics", nul_bytes, check_nul_bytes),
    ("invalid UTF-8 in every text input", invalid_utf8, check_invalid_utf8),
    ("a metrics body of one 10 MiB line", huge_metrics_line, check_huge_metrics_line),
    ("label texts of 100,000 commas", many_commas, check_many_commas),
    ("a 10 MiB rules file and candidate", huge_rules_file, check_huge_rules_file),
    ("symbolic link loops as paths and in the history", symlink_loops, check_symlink_loops),
    ("FIFOs as every file input and in the history", fifos, check_fifos),
]


class HostileInputs(unittest.TestCase):
    def test_each_hostile_input_is_handled_and_the_dashboard_keeps_serving(self):
        for what, set_up, check in CASES:
            with self.subTest(what):
                self.run_case(set_up, check)

    def run_case(self, set_up, check):
        args = set_up(self, temp_dir(self))
        dash = Dashboard(*args, poll_ms=200)
        dash.start(wait=False)
        try:
            # The first refresh runs before the server listens: a reader that
            # blocks shows here as a dashboard that never answers.
            dash.wait_ready(timeout=30)
            check(self, dash)
            # Some cycles later the process still answers every route whole.
            time.sleep(0.5)
            for path in ROUTES:
                resp = http_get(dash.port, path, timeout=30)
                if path == "/favicon.ico":
                    self.assertEqual(resp.status, 204)
                    continue
                self.assertEqual(resp.status, 200, path)
                if path.startswith("/api/"):
                    parse(resp)
            assert_ends_clean(self, dash)
        finally:
            dash.stop()


if __name__ == "__main__":
    unittest.main()
