"""The metrics input end to end: the real binary scraping a real exporter.

The exporter is Debian's prometheus_client in its own /usr/bin/python3
process (exporter.py); the fault endpoints are loopback sockets started here.
"""
import math
import socket
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

from exporter import Exporter
from harness import Dashboard


def exported_samples(body):
    """(name, labels, value) of every sample of an exposition text, in order,
    as prometheus_client's own parser reads it."""
    out = []
    for family in text_string_to_metric_families(body):
        for s in family.samples:
            out.append((s.name, dict(s.labels), s.value))
    return out


def listed_samples(doc):
    return [(m["name"], m["labels"], m["value"]) for m in doc["metrics"]]


def wait_for_scrape_of(dash, exporter, want_evaluated):
    """Waits until /api/metrics lists exactly what the exporter serves now
    (identified by its evaluated counter); returns (document, body)."""
    body = exporter.body()
    doc = dash.wait_for(
        lambda d: ("tallowmere_records_evaluated_total", {}, want_evaluated) in listed_samples(d),
        path="/api/metrics")
    return doc, body


class MetricsFromARealExporter(unittest.TestCase):
    def setUp(self):
        self.exporter = Exporter()
        self.exporter.start()
        self.addCleanup(self.exporter.stop)
        self.dash = Dashboard("--metrics-url", self.exporter.url, poll_ms=100)
        self.dash.start()
        self.addCleanup(self.dash.stop)

    def test_metrics_document_lists_exactly_the_served_samples(self):
        doc, body = wait_for_scrape_of(self.dash, self.exporter, 1000)
        self.assertEqual(listed_samples(doc), exported_samples(body))
        self.assertEqual(doc["last_error"], "")
        self.assertGreater(doc["last_success_ms"], 0)
        fired = {m["labels"]["rule_id"]: m["value"] for m in doc["metrics"]
                 if m["name"] == "tallowmere_rule_fired_total"}
        self.assertEqual(fired, {"r_high_amount": 120, "r_new_device": 30})
        health = self.dash.health()["metrics_url"]
        self.assertTrue(health["configured"] and health["active"], health)
        self.assertEqual(health["location"], self.exporter.url)
        self.assertEqual(health["bytes"], len(body.encode()))

    def test_summary_shows_counters_match_rate_latencies_and_rate(self):
        wait_for_scrape_of(self.dash, self.exporter, 1000)
        summary = self.dash.get_json("/api/summary")
        overview = summary["overview"]
        self.assertEqual(overview["records_evaluated"], 1000)
        self.assertEqual(overview["records_matched"], 250)
        self.assertEqual(overview["batches_evaluated"], 10)
        self.assertEqual(overview["records_skipped"], 3)
        self.assertEqual(overview["match_rate"], 0.25)
        # 50000, 30000 and 10000 microseconds over 10 batches each.
        self.assertEqual(summary["timing_ms"], {"total": 5, "evaluation": 3, "transpose": 1})

        # Grow the counter between checks so that some cycle sees it grow.
        deadline = time.monotonic() + 15
        while True:
            self.exporter.grow(records_evaluated=100)
            summary = self.dash.get_json("/api/summary")
            if summary["overview"]["recent_records_per_sec"] > 0:
                break
            self.assertLess(time.monotonic(), deadline, "no positive rate seen")
            time.sleep(0.03)
        self.assertTrue(any(p["rps"] > 0 for p in summary["history"]))
        last = summary["history"][-1]
        self.assertEqual(last["ts_ms"], summary["last_update_ms"])
        self.assertEqual(last["rps"], summary["overview"]["recent_records_per_sec"])
        self.assertEqual((last["total_ms"], last["evaluation_ms"], last["transpose_ms"]), (5, 3, 1))

    def test_every_cycle_with_samples_adds_a_history_point(self):
        wait_for_scrape_of(self.dash, self.exporter, 1000)
        first = self.dash.get_json("/api/summary")
        later = self.dash.wait_for(lambda d: d["last_update_ms"] > first["last_update_ms"] + 300,
                                   path="/api/summary")
        self.assertGreater(len(later["history"]), len(first["history"]))
        self.assertLessEqual(len(later["history"]), 180)
        stamps = [p["ts_ms"] for p in later["history"]]
        self.assertEqual(stamps, sorted(stamps))

    def test_failing_endpoint_keeps_the_last_good_samples_with_its_status(self):
        good, body = wait_for_scrape_of(self.dash, self.exporter, 1000)
        self.exporter.set_status(503)
        message = "metrics endpoint returned HTTP 503"
        doc = self.dash.wait_for(lambda d: d["last_error"] == message, path="/api/metrics")
        self.assertEqual(listed_samples(doc), exported_samples(body))
        self.assertGreaterEqual(doc["last_success_ms"], good["last_success_ms"])
        health = self.dash.health()["metrics_url"]
        self.assertEqual((health["active"], health["bytes"], health["last_success_ms"],
                          health["last_error"]), (False, 0, 0, message))
        summary = self.dash.get_json("/api/summary")
        self.assertEqual(summary["overview"]["records_evaluated"], 1000)
        self.assertEqual(summary["timing_ms"]["total"], 5)

        self.exporter.set_status(200)
        self.dash.wait_for(lambda d: d["last_error"] == "", path="/api/metrics")

    def test_brotli_encoded_body_decodes_into_the_same_samples(self):
        # The client library announces no encoding itself, so the exporter
        # sends Brotli unasked, as a proxy or engine that always compresses may.
        self.exporter.set_brotli(True, unasked=True)
        self.dash.wait_for(lambda d: "br" in self.exporter.encodings())
        first_br = self.exporter.encodings().index("br")
        # Every scrape from the first Brotli answer on is Brotli, so the
        # samples with the new value can only have come through one.
        self.exporter.set(records_evaluated=4242)
        doc, body = wait_for_scrape_of(self.dash, self.exporter, 4242)
        self.assertEqual(set(self.exporter.encodings()[first_br:]), {"br"})
        self.assertEqual(listed_samples(doc), exported_samples(body))
        self.assertEqual(doc["last_error"], "")
        health = self.dash.health()["metrics_url"]
        self.assertTrue(health["active"])
        self.assertEqual(health["bytes"], len(body.encode()))


class RateAcrossAnOutage(unittest.TestCase):
    def test_no_point_after_an_outage_shows_more_than_the_true_rate(self):
        rate = 1000.0
        exporter = Exporter()
        exporter.start()
        self.addCleanup(exporter.stop)
        exporter.set_rate(records_evaluated=rate)
        dash = Dashboard("--metrics-url", exporter.url, poll_ms=1000)
        dash.start()
        self.addCleanup(dash.stop)
        dash.wait_for(lambda d: sum(p["rps"] > 0 for p in d["history"]) >= 2, timeout=20,
                      path="/api/summary")

        outage_ms = time.time_ns() // 1_000_000
        exporter.set_status(503)
        time.sleep(3.0)
        exporter.set_status(200)
        back_ms = time.time_ns() // 1_000_000
        summary = dash.wait_for(lambda d: d["history"][-1]["ts_ms"] > back_ms + 2500, timeout=20,
                                path="/api/summary")

        after = [p for p in summary["history"] if p["ts_ms"] > outage_ms]
        self.assertLessEqual(max(p["rps"] for p in after), 1.5 * rate, after)
        # The first rate after the outage is its mean: shown, and near the truth.
        measured = [p["rps"] for p in after if p["rps"] > 0]
        self.assertTrue(measured, after)
        self.assertGreaterEqual(measured[0], rate / 1.5, after)


class MetricsFaults(unittest.TestCase):
    def test_refused_connection_is_unavailable(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        # Nothing listens on the port once the socket is closed.
        url = f"http://127.0.0.1:{port}/metrics"
        with Dashboard("--metrics-url", url) as dash:
            health = dash.wait_for(lambda d: any(src["name"] == "metrics_url" and src["last_error"]
                                                 for src in d["sources"]))
            status = {s["name"]: s for s in health["sources"]}["metrics_url"]
            self.assertEqual(status["last_error"], "metrics endpoint unavailable")
            self.assertFalse(status["active"])
            doc = dash.get_json("/api/metrics")
            self.assertEqual(doc, {"last_success_ms": 0,
                                   "last_error": "metrics endpoint unavailable", "metrics": []})

    def test_silent_endpoint_holds_each_cycle_only_for_the_timeouts(self):
        # Connections complete into the backlog, but nothing is ever answered.
        silent = socket.socket()
        self.addCleanup(silent.close)
        silent.bind(("127.0.0.1", 0))
        silent.listen(64)
        url = f"http://127.0.0.1:{silent.getsockname()[1]}/metrics"
        with Dashboard("--metrics-url", url, poll_ms=100) as dash:
            self.assertEqual(dash.health()["metrics_url"]["last_error"],
                             "metrics endpoint unavailable")
            stamps = []
            deadline = time.monotonic() + 20
            while len(stamps) < 4 and time.monotonic() < deadline:
                ts = dash.get_json("/api/health")["last_update_ms"]
                if not stamps or ts != stamps[-1]:
                    stamps.append(ts)
                time.sleep(0.02)
            self.assertEqual(len(stamps), 4, stamps)
            gaps = [b - a for a, b in zip(stamps, stamps[1:])]
            # 300 ms to connect plus 500 ms for the one read wait, then the
            # 50 ms least pause; the bound is loose, it only shows that the
            # cycle is never held indefinitely.
            self.assertTrue(all(g < 3000 for g in gaps), gaps)

    def test_no_input_configured_keeps_the_history_empty(self):
        with Dashboard(poll_ms=50) as dash:
            first = dash.get_json("/api/summary")
            later = dash.wait_for(lambda d: d["last_update_ms"] > first["last_update_ms"] + 200,
                                  path="/api/summary")
            self.assertEqual(later["history"], [])
            self.assertEqual(later["overview"]["recent_records_per_sec"], 0)
            self.assertEqual(dash.get_json("/api/metrics"),
                             {"last_success_ms": 0, "last_error": "", "metrics": []})


if __name__ == "__main__":
    unittest.main()
