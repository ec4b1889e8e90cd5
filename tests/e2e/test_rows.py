"""The decisions, errors and rules documents of a running dashboard that reads
a decision log, a dead-letter log and a real metrics exporter, for the
"limit" values a client may send."""
import json
import os
import unittest

from exporter import Exporter
from harness import Dashboard, class_temp_dir, started_for_class, write

ROW_COUNT = 5500          # more than the 5000 rows a limit can ask for
RULE_COUNT = 150          # more than the rules fallback of 100
LOG_ONLY_RULES = {"log_only_a": 7, "log_only_b": 3}   # winning counts of rules the exporter lacks


def decision_rows():
    rows = []
    for i in range(ROW_COUNT):
        rows.append({"ts_ms": 1700000000000 + i, "ruleset_version": f"v{i // 1000}",
                     "batch_row": i % 64, "matched": i % 2 == 0,
                     "decision": ("allow", "deny", "review")[i % 3], "score": i / 4,
                     "risk_band": ("low", "high")[i % 2], "winning_rule_id": ""})
    # Winning counts: one row for each of the first 40 exporter rules, and
    # the decision-log-only rules.
    k = 0
    for r in range(40):
        rows[k]["winning_rule_id"] = f"r{r:03d}"
        k += 1
    for rule_id, count in LOG_ONLY_RULES.items():
        for _ in range(count):
            rows[k]["winning_rule_id"] = rule_id
            k += 1
    return rows


def error_rows():
    return [{"ts_ms": 1700000100000 + i, "code": f"E{i % 4}", "message": f"bad \"value\" {i}",
             "source": "in.csv", "row_index": i, "column_name": "amount"}
            for i in range(ROW_COUNT)]


def exporter_rules():
    # Distinct fired totals, so that the order is fully defined.
    return {f"r{i:03d}": (1000 - 3 * i, i / 8) for i in range(RULE_COUNT)}


def expected_rules():
    winning = {}
    for row in decision_rows():
        if row["winning_rule_id"]:
            winning[row["winning_rule_id"]] = winning.get(row["winning_rule_id"], 0) + 1
    rows = [{"rule_id": rule_id, "fired_total": fired, "fire_rate": rate,
             "winning_recent": winning.get(rule_id, 0)}
            for rule_id, (fired, rate) in exporter_rules().items()]
    rows.sort(key=lambda r: -r["fired_total"])
    # Rules only the decision log knows have no fired total: after all
    # others, larger winning count first.
    rows += [{"rule_id": rule_id, "fired_total": 0, "fire_rate": 0, "winning_recent": count}
             for rule_id, count in sorted(LOG_ONLY_RULES.items(), key=lambda kv: -kv[1])]
    return rows


# (query, rows the limit gives, or None for the route's fallback)
LIMITS = [
    ("", None),                      # no parameter
    ("?limit=0", None),              # not positive
    ("?limit=-5", None),
    ("?limit=3", 3),
    ("?limit=5000", 5000),
    ("?limit=99999", 5000),          # capped
    ("?limit=10abc", 10),            # conversion stops at the letters
    ("?limit=4&limit=9", 4),         # the first of two
    ("?limit", None),                # no value
]


class RowDocuments(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        d = class_temp_dir(cls)
        cls.decisions = decision_rows()
        cls.errors = error_rows()
        decisions_path = os.path.join(d, "decisions.ndjson")
        errors_path = os.path.join(d, "dead_letter.ndjson")
        write(decisions_path, "".join(json.dumps(r, separators=(",", ":")) + "\n"
                                      for r in cls.decisions))
        write(errors_path, "".join(json.dumps(r, separators=(",", ":")) + "\n"
                                   for r in cls.errors))
        cls.exporter = started_for_class(cls, Exporter(rules=exporter_rules()))
        cls.dash = started_for_class(cls, Dashboard(
            "--decision-log", decisions_path, "--dead-letter-log", errors_path,
            "--metrics-url", cls.exporter.url, "--tail-lines", "6000", poll_ms=200))
        health = cls.dash.health()
        for name in ("decision_log", "dead_letter_log", "metrics_url"):
            assert health[name]["active"], health[name]

    def test_decisions_are_the_last_rows_oldest_first(self):
        for query, n in LIMITS:
            with self.subTest(query=query):
                doc = self.dash.get_json("/api/decisions" + query)
                self.assertEqual(list(doc), ["total_recent", "rows"])
                self.assertEqual(doc["total_recent"], ROW_COUNT)
                self.assertEqual(doc["rows"], self.decisions[-(n or 500):])

    def test_errors_are_the_last_rows_with_counts_over_all_rows(self):
        codes = {f"E{k}": ROW_COUNT // 4 for k in range(4)}
        for query, n in LIMITS:
            with self.subTest(query=query):
                doc = self.dash.get_json("/api/errors" + query)
                self.assertEqual(list(doc), ["total_recent", "code_counts", "rows"])
                self.assertEqual(doc["total_recent"], ROW_COUNT)
                self.assertEqual(doc["code_counts"], codes)
                self.assertEqual(doc["rows"], self.errors[-(n or 200):])

    def test_rules_join_exporter_and_decision_log_best_first(self):
        want = expected_rules()
        self.assertEqual(len(want), RULE_COUNT + len(LOG_ONLY_RULES))
        for query, n in LIMITS:
            with self.subTest(query=query):
                doc = self.dash.get_json("/api/rules" + query)
                self.assertEqual(list(doc), ["rows"])
                self.assertEqual(doc["rows"], want[:(n or 100)])


if __name__ == "__main__":
    unittest.main()
