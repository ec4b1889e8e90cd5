"""How the server treats connections that stay open: answers on a kept-alive
connection leave at once, and connections held open, idle or silent, keep no
other client from its answer.

Real clients (http.client and plain sockets) against the real binary, with
inputs that give every document some rows and a real exporter behind the
metrics.
"""
import http.client
import json
import socket
import statistics
import threading
import time
import unittest

from exporter import Exporter
from harness import Dashboard, class_temp_dir, started_for_class, write

# The console's requests, and the page.
PATHS = ["/", "/api/health", "/api/summary", "/api/metrics", "/api/decisions?limit=800",
         "/api/rules?limit=200", "/api/errors?limit=300", "/api/benchmarks", "/api/ruleset"]
ENCODINGS = [{}, {"Accept-Encoding": "br"}]
ROUNDS = 15
KEPT = 64
SILENT = 16
# How long the HTTP library keeps a connection that sends nothing: after an
# answer on a kept-alive one, and before a first request. A connection that
# waits longer is closed by the server, as it should be.
HOLD_S = 5.0
# Behind held connections that each keep one of eight workers for HOLD_S, a
# new client waits at least that long; below it, none kept it waiting (on a
# quiet machine it is answered in milliseconds).
NEW_CLIENT_LIMIT_S = HOLD_S / 2


def decision_line(i):
    return json.dumps({"ts_ms": 1765800000000 + i, "ruleset_version": "v1", "batch_row": i,
                       "matched": i % 3 != 0, "decision": ["allow", "deny", "review"][i % 3],
                       "score": i % 100 / 100.0, "risk_band": ["low", "high"][i % 2],
                       "winning_rule_id": "rule_%d" % (i % 40)}, separators=(",", ":"))


def error_line(i):
    return json.dumps({"ts_ms": 1765800000000 + i, "code": "E%d" % (i % 5),
                       "message": "bad value %d" % i, "source": "batch.csv", "row_index": i,
                       "column_name": "amount"}, separators=(",", ":"))


def one_get(conn, path, headers):
    """One GET on `conn`; returns the seconds until the whole body was read and
    whether the server keeps the connection open."""
    began = time.perf_counter()
    conn.request("GET", path, headers=headers)
    resp = conn.getresponse()
    resp.read()
    if resp.status != 200:
        raise AssertionError("%s answered %d" % (path, resp.status))
    return time.perf_counter() - began, resp.getheader("Connection", "").lower() != "close"


class Inputs:
    """A dashboard with a decision log, a dead-letter log, rules and metrics."""

    @classmethod
    def start_dashboard(cls):
        folder = class_temp_dir(cls)
        write(folder + "/decisions.ndjson", "".join(decision_line(i) + "\n" for i in range(6000)))
        write(folder + "/errors.ndjson", "".join(error_line(i) + "\n" for i in range(2000)))
        write(folder + "/rules.yaml", "rules:\n" + "".join(
            "  - id: rule_%d\n    when:\n      field: amount\n      op: gt\n      value: %d\n"
            "    action: deny\n" % (i, i) for i in range(40)))
        exporter = started_for_class(cls, Exporter(rules={"rule_%d" % i: (i, 0.5)
                                                          for i in range(40)}))
        cls.dash = started_for_class(cls, Dashboard(
            "--decision-log", folder + "/decisions.ndjson",
            "--dead-letter-log", folder + "/errors.ndjson", "--rules", folder + "/rules.yaml",
            "--metrics-url", exporter.url, poll_ms=1000))


class KeptAlive(Inputs, unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.start_dashboard()

    def test_answers_on_a_kept_connection_take_no_longer_than_on_a_new_one(self):
        # Without TCP_NODELAY the body, written after the headers, waits for
        # the client's delayed acknowledgement of them: about 40 ms on every
        # request after the first few of a connection, never on a new one,
        # whose first segments are acknowledged at once. Kept and new
        # requests alternate, so that both see the same load.
        slow = []
        for path in PATHS:
            for headers in ENCODINGS:
                kept, fresh = [], []
                conn = http.client.HTTPConnection("127.0.0.1", self.dash.port, timeout=30)
                try:
                    for _ in range(ROUNDS):
                        seconds, open_still = one_get(conn, path, headers)
                        kept.append(seconds * 1000)
                        if not open_still:
                            conn.close()
                        new = http.client.HTTPConnection("127.0.0.1", self.dash.port, timeout=30)
                        try:
                            fresh.append(one_get(new, path, headers)[0] * 1000)
                        finally:
                            new.close()
                finally:
                    conn.close()
                kept_ms, fresh_ms = statistics.median(kept), statistics.median(fresh)
                label = "%s %s: kept %.1f ms, new %.1f ms" % (
                    path, "br" if headers else "plain", kept_ms, fresh_ms)
                print(label)
                if kept_ms > fresh_ms + 20:
                    slow.append(label)
        self.assertEqual(slow, [], "median answers on a kept-alive connection")


def read_answer(sock, timeout):
    """The bytes `sock` delivers until the peer closes it."""
    sock.settimeout(timeout)
    data = b""
    while True:
        chunk = sock.recv(1 << 16)
        if not chunk:
            return data
        data += chunk


class HeldConnections(Inputs, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.start_dashboard()

    def open_kept(self, count):
        """`count` connections, each after one answer, opened at once, and
        the time of each answer (time.monotonic)."""
        conns = [http.client.HTTPConnection("127.0.0.1", self.dash.port, timeout=30)
                 for _ in range(count)]
        answered = [0.0] * count
        failures = []

        def first_answer(i):
            try:
                if not one_get(conns[i], "/api/health", {})[1]:
                    failures.append("closed after its first answer")
                answered[i] = time.monotonic()
            except (OSError, http.client.HTTPException, AssertionError) as e:
                failures.append(repr(e))

        threads = [threading.Thread(target=first_answer, args=(i,)) for i in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for c in conns:
            self.addCleanup(c.close)
        self.assertEqual(failures, [])
        return conns, answered

    def test_a_new_client_is_answered_while_connections_are_held_and_they_are_served(self):
        began = time.monotonic()
        kept, answered = self.open_kept(KEPT)
        silent = []
        for _ in range(SILENT):
            silent.append(socket.create_connection(("127.0.0.1", self.dash.port)))
            self.addCleanup(silent[-1].close)
        connected = time.monotonic()
        opened = connected - began

        waits = []
        for _ in range(3):
            start = time.monotonic()
            conn = http.client.HTTPConnection("127.0.0.1", self.dash.port, timeout=10)
            try:
                one_get(conn, "/api/health", {"Connection": "close"})
            except (OSError, http.client.HTTPException) as e:
                self.fail("a new client got no answer behind %d kept-alive and %d silent "
                          "connections: %r after %.1f s" % (KEPT, SILENT, e,
                                                            time.monotonic() - start))
            finally:
                conn.close()
            waits.append(time.monotonic() - start)
        print("opened %d + %d connections in %.2f s; new client answered in %s s" % (
            KEPT, SILENT, opened, ", ".join("%.3f" % w for w in waits)))
        self.assertLess(max(waits), NEW_CLIENT_LIMIT_S, waits)

        # Every held connection is still open and gets its answer now, unless
        # it has waited for longer than the library holds one (on a slow
        # machine the opening alone may take that long): the server closes
        # such a connection, and only such a one.
        answers = []

        def outcome(failure, idle):
            return "ok" if failure is None else "expired" if idle > HOLD_S - 1.0 else failure

        def kept_asks(i):
            idle = time.monotonic() - answered[i]
            try:
                one_get(kept[i], "/api/summary", {})
                answers.append("ok")
            except (OSError, http.client.HTTPException, AssertionError) as e:
                answers.append(outcome("kept after %.1f s: %r" % (idle, e), idle))

        def silent_asks(sock):
            idle = time.monotonic() - connected
            try:
                sock.sendall(b"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             b"Connection: close\r\n\r\n")
                data = read_answer(sock, 30)
                answers.append(outcome(None if data.startswith(b"HTTP/1.1 200") else
                                       "silent after %.1f s: %r" % (idle, data[:40]), idle))
            except OSError as e:
                answers.append(outcome("silent after %.1f s: %r" % (idle, e), idle))

        threads = ([threading.Thread(target=kept_asks, args=(i,)) for i in range(KEPT)]
                   + [threading.Thread(target=silent_asks, args=(s,)) for s in silent])
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print("held connections: %d answered, %d closed after waiting more than %.0f s "
              "(the library holds %.0f s)"
              % (answers.count("ok"), answers.count("expired"), HOLD_S - 1.0, HOLD_S))
        self.assertEqual([a for a in answers if a not in ("ok", "expired")], [])
        self.assertEqual(len(answers), KEPT + SILENT)
        self.assertGreater(answers.count("ok"), (KEPT + SILENT) // 2,
                           "too few held connections were still within the library's hold")


if __name__ == "__main__":
    unittest.main()
