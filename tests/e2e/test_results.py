"""The load_sweep results as a user meets them: /api/benchmarks and the results entry of /api/health."""
import json
import os
import unittest

from harness import Dashboard, temp_dir, write


def line(fmt, status, target=512, records=1000, batch=64, rps=0, e2e=0, mib=0, **extra):
    row = {"format": fmt, "status": status, "target_json_bytes": target, "records": records,
           "batch_size": batch, "tallowmere_records_per_sec": rps,
           "end_to_end_records_per_sec": e2e, "input_mib_per_sec": mib}
    row.update(extra)
    return json.dumps(row, separators=(",", ":")) + "\n"


RESULTS = "".join([
    line("json", "failed", batch=8, error="first try"),
    line("json", "ok", target=4096, rps=30, e2e=300, mib=2048),
    line("json", "ok", target=512, rps=10, e2e=100, mib=1024, p50_batch_latency_ms=1.5),
    line("json", "skipped", target=65536),
    "not json at all\n",
    line("", "ok"),
    # Same case as the first line: it replaces that line whole.
    line("json", "ok", batch=8, records=1000.4, rps=20, e2e=200, mib=512),
    line("CSV", "OK", rps=99),
])


class BenchmarksDocument(unittest.TestCase):
    def test_document_aggregates_formats_and_lists_deduplicated_sorted_rows(self):
        d = temp_dir(self)
        results = os.path.join(d, "results.jsonl")
        write(results, RESULTS)
        with Dashboard("--results-jsonl", results) as dash:
            resp = dash.get("/api/benchmarks")
            health = dash.health()["results_jsonl"]
        self.assertEqual(resp.status, 200)
        self.assertEqual(resp.headers.get("content-type"), "application/json")
        doc = json.loads(resp.body)

        self.assertEqual(list(doc), ["last_success_ms", "last_error", "formats", "rows"])
        self.assertGreater(doc["last_success_ms"], 0)
        self.assertEqual(doc["last_error"], "")
        self.assertTrue(health["active"])
        self.assertEqual(health["bytes"], len(RESULTS))

        self.assertEqual(doc["formats"], [
            {"format": "CSV", "ok": 0, "skipped": 0, "failed": 1, "median_engine_rps": 0,
             "median_end_to_end_rps": 0, "median_engine_gib_sec": 0},
            {"format": "json", "ok": 3, "skipped": 1, "failed": 0, "median_engine_rps": 20,
             "median_end_to_end_rps": 200, "median_engine_gib_sec": 1},
        ])
        rows = doc["rows"]
        self.assertEqual([(r["format"], r["target_json_bytes"], r["batch_size"]) for r in rows],
                         [("CSV", 512, 64), ("json", 512, 8), ("json", 512, 64),
                          ("json", 4096, 64), ("json", 65536, 64)])
        merged = rows[1]
        self.assertEqual(list(merged), [
            "format", "status", "error", "target_json_bytes", "actual_avg_json_bytes", "records",
            "batch_size", "matched_records", "rule_match_count_entries", "engine_rps",
            "end_to_end_rps", "input_gib_per_sec", "avg_batch_latency_ms", "p50_ms", "p95_ms",
            "p99_ms"])
        self.assertEqual((merged["status"], merged["error"], merged["records"], merged["engine_rps"]),
                         ("ok", "", 1000, 20))
        self.assertEqual(merged["input_gib_per_sec"], 0.5)
        self.assertEqual(rows[2]["p50_ms"], 1.5)

    def test_rows_follow_the_file_and_survive_its_deletion(self):
        d = temp_dir(self)
        results = os.path.join(d, "results.jsonl")
        write(results, line("avro", "ok", rps=5))
        with Dashboard("--results-jsonl", results, poll_ms=100) as dash:
            first = dash.get_json("/api/benchmarks")
            self.assertEqual([r["format"] for r in first["rows"]], ["avro"])

            write(results, line("csv", "ok", rps=7), mode="ab")
            grown = dash.wait_for(lambda doc: len(doc["rows"]) == 2, path="/api/benchmarks")
            self.assertEqual([r["format"] for r in grown["rows"]], ["avro", "csv"])
            self.assertGreaterEqual(grown["last_success_ms"], first["last_success_ms"])

            os.remove(results)
            dash.wait_for(lambda doc: not {s["name"]: s for s in doc["sources"]}
                          ["results_jsonl"]["active"])
            status = dash.health()["results_jsonl"]
            self.assertEqual((status["bytes"], status["last_success_ms"], status["last_error"]),
                             (0, 0, "file not found or not readable"))
            kept = dash.get_json("/api/benchmarks")
            self.assertEqual(kept["rows"], grown["rows"])
            self.assertEqual(kept["last_success_ms"], grown["last_success_ms"])


if __name__ == "__main__":
    unittest.main()
