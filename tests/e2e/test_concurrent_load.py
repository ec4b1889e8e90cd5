"""Many clients on every route while the refresh publishes at the shortest poll period.

All five inputs are configured and change all the time (both logs grow, the
results and rules files are rewritten, the exporter's values move), so
nearly every cycle publishes a new snapshot while sixteen clients fetch all
ten routes as fast as they can, some over kept-alive connections, some asking
for Brotli. In the ThreadSanitizer build a data race ends the process, which
fails the test; in every build each response must be whole and valid.
"""
import http.client
import json
import os
import threading
import time
import unittest

import brotli

from exporter import Exporter
from harness import INPUT_NAMES, Dashboard, KeptConnection, assert_ends_clean, temp_dir, write

ROUTES = ["/", "/favicon.ico", "/api/health", "/api/summary", "/api/metrics",
          "/api/decisions", "/api/decisions?limit=3", "/api/rules", "/api/rules?limit=1",
          "/api/errors", "/api/errors?limit=7", "/api/benchmarks", "/api/ruleset"]
CLIENTS = 16
LOAD_SECONDS = 8.0

RULES = "rules:\n  - id: r{n}\n    field: amount\n    op: gt\n    action: deny\n"


def decision_line(n):
    return ('{"ts_ms":%d,"ruleset_version":"v%d","batch_row":%d,"matched":%s,"decision":"%s",'
            '"score":%s,"risk_band":"%s","winning_rule_id":"r%d"}\n'
            % (1700000000000 + n, n % 3, n, "true" if n % 2 else "false",
               ("deny", "allow", "review")[n % 3], n / 7, ("low", "high")[n % 2], n % 5))


def error_line(n):
    return ('{"ts_ms":%d,"code":"E%d","message":"bad \\"row\\" %d","source":"in.csv",'
            '"row_index":%d,"column_name":"amount"}\n' % (1700000000000 + n, n % 4, n, n))


def results_text(n):
    return "".join('{"format":"%s","status":"ok","target_json_bytes":%d,"records":%d,'
                   '"batch_size":100,"tallowmere_records_per_sec":%d.5}\n'
                   % (fmt, 512 * (k + 1), 1000 + n, 1000 * k + n)
                   for k, fmt in enumerate(["json", "csv", "arrow"]))


class Churn(threading.Thread):
    """Keeps every input changing until stopped."""

    def __init__(self, paths, exporter):
        super().__init__(daemon=True)
        self.paths = paths
        self.exporter = exporter
        self.halt = threading.Event()
        self.error = None

    def run(self):
        n = 0
        try:
            while not self.halt.is_set():
                n += 1
                with open(self.paths["decisions"], "a") as f:
                    f.write("".join(decision_line(n * 10 + k) for k in range(10)))
                with open(self.paths["errors"], "a") as f:
                    f.write(error_line(n))
                if n % 5 == 0:
                    write(self.paths["results"], results_text(n))
                    write(self.paths["rules"], RULES.format(n=n))
                    self.exporter.grow(records_evaluated=500, records_matched=100,
                                       total_sum=1000.0, total_count=1)
                time.sleep(0.01)
        except Exception as e:  # reported by the test, not lost in the thread
            self.error = e


class Client(threading.Thread):
    """Fetches every route in turn until the deadline; records every fault."""

    def __init__(self, port, index, deadline):
        super().__init__(daemon=True)
        self.port = port
        self.index = index
        self.deadline = deadline
        self.faults = []
        self.requests = 0
        self.per_route = {}

    def run(self):
        conn = KeptConnection(self.port, keep_alive=self.index % 2 == 0)
        brotli_wanted = self.index % 3 == 0
        last_update = 0
        turn = self.index
        while time.monotonic() < self.deadline and len(self.faults) < 5:
            path = ROUTES[turn % len(ROUTES)]
            turn += 1
            headers = {"Accept-Encoding": "br"} if brotli_wanted else {}
            try:
                resp, body = conn.get(path, headers)
            except (OSError, http.client.HTTPException) as e:
                self.faults.append(f"{path}: {type(e).__name__}: {e}")
                continue
            self.requests += 1
            self.per_route[path] = self.per_route.get(path, 0) + 1
            fault, stamp = self.check(path, resp, body)
            if fault:
                self.faults.append(f"{path}: {fault}")
            elif stamp is not None:
                # Requests of one client are sequential, so the snapshots they
                # see can only move forward.
                if stamp < last_update:
                    self.faults.append(f"{path}: last_update_ms went back {last_update}->{stamp}")
                last_update = max(last_update, stamp)
        conn.close()

    @staticmethod
    def check(path, resp, body):
        if path == "/favicon.ico":
            return (None if resp.status == 204 and body == b"" else f"status {resp.status}"), None
        if resp.status != 200:
            return f"status {resp.status}", None
        if resp.getheader("Content-Encoding") == "br":
            try:
                body = brotli.decompress(body)
            except brotli.error as e:
                return f"broken Brotli body: {e}", None
        length = resp.getheader("Content-Length")
        if path == "/":
            ok = resp.getheader("Content-Type") == "text/html; charset=utf-8" and b"</html>" in body
            return (None if ok else "page not whole"), None
        if resp.getheader("Content-Type") != "application/json":
            return f"content type {resp.getheader('Content-Type')}", None
        if length is None:
            return "no Content-Length", None
        try:
            doc = json.loads(body.decode("utf-8", errors="replace"))
        except ValueError as e:
            return f"invalid JSON ({e}): {body[:200]!r}", None
        if path == "/api/health":
            names = [s["name"] for s in doc["sources"]]
            if names != INPUT_NAMES:
                return f"sources {names}", None
            return None, doc["last_update_ms"]
        if path.startswith("/api/decisions?limit=3") and len(doc["rows"]) > 3:
            return f"{len(doc['rows'])} rows past the limit", None
        if path.startswith("/api/errors?limit=7") and len(doc["rows"]) > 7:
            return f"{len(doc['rows'])} rows past the limit", None
        return None, None


class ManyClientsWhileRefreshing(unittest.TestCase):
    def test_every_response_is_whole_while_snapshots_are_published(self):
        d = temp_dir(self)
        paths = {name: os.path.join(d, file) for name, file in (
            ("decisions", "decisions.ndjson"), ("errors", "dead_letter.ndjson"),
            ("results", "results.jsonl"), ("rules", "active.yaml"),
            ("candidate", "candidate.yaml"), ("history", "history"))}
        write(paths["decisions"], "".join(decision_line(n) for n in range(200)))
        write(paths["errors"], "".join(error_line(n) for n in range(50)))
        write(paths["results"], results_text(0))
        write(paths["rules"], RULES.format(n=0))
        write(paths["candidate"], RULES.format(n=1) + "  - id: extra\n")
        os.mkdir(paths["history"])
        for k in range(5):
            write(os.path.join(paths["history"], f"v{k}.yaml"), RULES.format(n=k))

        exporter = Exporter().start()
        self.addCleanup(exporter.stop)
        dash = Dashboard("--decision-log", paths["decisions"], "--dead-letter-log", paths["errors"],
                         "--metrics-url", exporter.url, "--results-jsonl", paths["results"],
                         "--rules", paths["rules"], "--candidate-rules", paths["candidate"],
                         "--rules-history-dir", paths["history"], poll_ms=1)
        dash.start(wait=False)
        self.addCleanup(dash.stop)
        dash.wait_ready(timeout=60)

        churn = Churn(paths, exporter)
        churn.start()
        first_update = dash.get_json("/api/health")["last_update_ms"]
        deadline = time.monotonic() + LOAD_SECONDS
        clients = [Client(dash.port, i, deadline) for i in range(CLIENTS)]
        for c in clients:
            c.start()
        for c in clients:
            c.join(timeout=LOAD_SECONDS + 120)
        churn.halt.set()
        churn.join(timeout=30)

        self.assertIsNone(churn.error)
        self.assertFalse(any(c.is_alive() for c in clients), "a client hangs")
        faults = [f for c in clients for f in c.faults]
        self.assertEqual(faults, [])
        self.assertIsNone(dash.proc.poll(), "the dashboard ended under load")

        # Every route was served several times, and many snapshots were
        # published while the clients ran.
        per_route = {}
        for c in clients:
            for path, n in c.per_route.items():
                per_route[path] = per_route.get(path, 0) + n
        self.assertEqual(sorted(per_route), sorted(ROUTES))
        self.assertGreaterEqual(min(per_route.values()), 5, per_route)
        last_update = dash.get_json("/api/health")["last_update_ms"]
        self.assertGreaterEqual(last_update - first_update, 1000, "refreshes stalled")
        # The churn may have left a cycle reading a file half written; the
        # next cycles read the finished files.
        dash.wait_for(lambda doc: all(s["active"] for s in doc["sources"]), timeout=30)

        assert_ends_clean(self, dash)


if __name__ == "__main__":
    unittest.main()
