"""A real Prometheus exporter of the engine's metrics: the stand-in for the
engine's metrics endpoint of the end-to-end tests, the soak and bench/run.

`Exporter` runs Debian's `prometheus_client` in a separate /usr/bin/python3
process on a free 127.0.0.1 port and serves, on every path:

- unlabelled counters tallowmere_records_evaluated_total,
  tallowmere_records_matched_total, tallowmere_batches_evaluated_total and
  tallowmere_records_skipped_total;
- the histograms tallowmere_batch_total_latency_us,
  tallowmere_batch_evaluation_latency_us and
  tallowmere_batch_transpose_latency_us (microseconds; _bucket, _count and
  _sum series);
- tallowmere_rule_fired_total{rule_id=...} (counter) and
  tallowmere_rule_fire_rate{rule_id=...} (gauge), one series per rule;
- after those, any further families given with `families=` or
  `set_families` (see there);
- or, in place of all that, fixed bytes given with `body=`, `body_file=` or
  `set_body`, served as they are.

The values live in a small JSON control file that the exporter process reads
on every scrape, so a change made with `set` shows in the very next scrape.

API:

    with Exporter(records_evaluated=1000) as exp:
        exp.url                      # "http://127.0.0.1:PORT/metrics"
        exp.port                     # the port it listens on
        exp.set(records_evaluated=1500, total_sum=9000, total_count=3)
        exp.grow(records_evaluated=500)         # adds to the current values
        exp.set_rate(records_evaluated=1000)    # from now on grows by 1000 a second
        exp.set_rules({"r1": (12, 0.5)})        # rule_id -> (fired, rate)
        exp.set_families([...])      # further families, see set_families
        exp.set_body(b"m 1\n")        # serve these bytes instead (None: the metrics again)
        exp.set_status(503)          # answer every scrape with this status
        exp.set_fault("hang")        # hold every connection unanswered, see set_fault
        exp.set_brotli(True)         # Brotli-encode when "br" is accepted
        exp.set_brotli(True, unasked=True)      # Brotli-encode every answer
        exp.body()                   # the exact plain text now served (str)
        exp.scrapes()                # how many requests it has answered
        exp.encodings()              # the Content-Encoding of each: "br", "gzip" or ""

Value keys for `Exporter(...)`, `set`, `grow` and `set_rate`: records_evaluated,
records_matched, batches_evaluated, records_skipped, and <h>_sum and
<h>_count for h in total, evaluation, transpose. Defaults are in DEFAULTS.

Without `set_brotli`, compression is prometheus_client's own: gzip when the
client accepts it. (The dashboard's HTTP client announces no encoding of its
own, but decodes a Brotli or gzip body it is sent: use unasked=True to send
it one.) `body()` always asks for the identity encoding. The
process is stopped and its control folder removed on exit (or `stop()`),
also when `start()` fails.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

from harness import end_process

PYTHON = "/usr/bin/python3"

DEFAULTS = {
    "records_evaluated": 1000,
    "records_matched": 250,
    "batches_evaluated": 10,
    "records_skipped": 3,
    "total_sum": 50000.0,
    "total_count": 10,
    "evaluation_sum": 30000.0,
    "evaluation_count": 10,
    "transpose_sum": 10000.0,
    "transpose_count": 10,
}

DEFAULT_RULES = {"r_high_amount": (120, 0.5), "r_new_device": (30, 0.125)}

HISTOGRAMS = ("total", "evaluation", "transpose")

# What set_fault takes: served as usual, every connection held unanswered,
# or nothing listening.
FAULTS = (None, "hang", "refused")


class Exporter:
    def __init__(self, rules=None, families=None, body=None, body_file=None, **values):
        unknown = set(values) - set(DEFAULTS)
        if unknown:
            raise ValueError(f"unknown exporter values: {sorted(unknown)}")
        self._control = {
            "values": {**DEFAULTS, **values},
            "rules": {k: list(v) for k, v in (rules if rules is not None else DEFAULT_RULES).items()},
            "families": list(families or []),
            "rates": {},
            "rates_since": 0.0,
            "status": 200,
            "brotli": False,
            "brotli_unasked": False,
            "body_file": os.path.abspath(body_file) if body_file else None,
            "fault": None,
        }
        self._body = body
        self._bodies = 0
        self._dir = None
        self._proc = None
        self.port = None
        self.url = None

    # -- lifecycle ---------------------------------------------------------
    def start(self, timeout=20.0):
        self._dir = tempfile.mkdtemp(prefix="tallowmere-exporter-")
        try:
            if self._body is not None:
                self.set_body(self._body)
            self._write_control()
            self._proc = subprocess.Popen(
                [PYTHON, "-B", os.path.abspath(__file__), self._control_path()],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            line = self._proc.stdout.readline().decode().strip()
            if not line.isdigit():
                err = self._proc.stderr.read().decode() if self._proc.poll() is not None else ""
                raise AssertionError(f"exporter did not start: {line!r} {err}")
            self.port = int(line)
            self.url = f"http://127.0.0.1:{self.port}/metrics"
            deadline = time.monotonic() + timeout
            while True:
                try:
                    self._fetch(timeout=5.0)
                    return self
                except OSError:
                    if time.monotonic() > deadline:
                        raise AssertionError("exporter did not answer in time")
                    time.sleep(0.05)
        except BaseException:
            self.stop()
            raise

    def stop(self):
        if self._proc is not None:
            end_process(self._proc)
            self._proc.stdout.close()
            self._proc.stderr.close()
            self._proc = None
        if self._dir is not None:
            shutil.rmtree(self._dir, ignore_errors=True)
            self._dir = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # -- control -----------------------------------------------------------
    def set(self, **values):
        unknown = set(values) - set(DEFAULTS)
        if unknown:
            raise ValueError(f"unknown exporter values: {sorted(unknown)}")
        self._control["values"].update(values)
        self._write_control()

    def grow(self, **deltas):
        current = self._control["values"]
        # Unknown keys reach set(), which rejects them.
        self.set(**{k: current.get(k, 0) + d for k, d in deltas.items()})

    def set_rate(self, **per_second):
        """From now on every scrape serves each named value as set plus
        `per_second` times the seconds since this call (the exporter reads
        the clock at each scrape); the other values stay as set. Replaces
        the rates of an earlier call."""
        unknown = set(per_second) - set(DEFAULTS)
        if unknown:
            raise ValueError(f"unknown exporter values: {sorted(unknown)}")
        self._control["rates"] = dict(per_second)
        self._control["rates_since"] = time.time()
        self._write_control()

    def set_rules(self, rules):
        self._control["rules"] = {k: list(v) for k, v in rules.items()}
        self._write_control()

    def set_families(self, families):
        """Further families, served after the engine's: a list of dicts with
        "name", "type" ("counter", "gauge" or "untyped"), "help", "labels"
        (label names, in the order written) and "samples", each a list
        [label values, value] or [label values, value, timestamp in seconds].
        prometheus_client writes a counter's samples as name + "_total" and
        escapes the label values itself; NaN and infinities are allowed."""
        self._control["families"] = list(families)
        self._write_control()

    def set_body(self, data):
        """Every scrape from now on is answered with the bytes `data` (status
        200 unless set_status says otherwise), in place of the metrics; None
        serves the metrics again."""
        self._body = data
        if self._dir is None:
            return
        path = None
        if data is not None:
            # A new file each time, kept until stop(), so that a scrape that
            # read the control file before this change still finds its body.
            self._bodies += 1
            path = os.path.join(self._dir, f"body-{self._bodies}")
            with open(path, "wb") as f:
                f.write(data)
        self._control["body_file"] = path
        self._write_control()

    def set_fault(self, fault, timeout=10.0):
        """A fault of the connection, one of FAULTS: "hang" accepts every new
        connection and holds it without a reply (or reading it) until the
        fault changes, then closes it; "refused" closes the listening socket
        and holds the port bound, so that connections are refused; None
        listens and answers again, on the same port. Returns once the
        exporter process has applied it."""
        if fault not in FAULTS:
            raise ValueError(f"unknown exporter fault: {fault!r}")
        self._control["fault"] = fault
        self._write_control()
        deadline = time.monotonic() + timeout
        while self._applied_fault() != fault:
            if time.monotonic() > deadline:
                raise AssertionError(f"the exporter did not apply the fault {fault!r}")
            time.sleep(0.01)

    def set_status(self, status):
        self._control["status"] = int(status)
        self._write_control()

    def set_brotli(self, on=True, unasked=False):
        self._control["brotli"] = bool(on)
        self._control["brotli_unasked"] = bool(on and unasked)
        self._write_control()

    def values(self):
        """A copy of the current value keys."""
        return dict(self._control["values"])

    # -- inspection --------------------------------------------------------
    def body(self, timeout=5.0):
        """The plain text the exporter serves now, fetched over HTTP."""
        return self._fetch(timeout).decode("utf-8")

    def scrapes(self):
        """Requests answered so far, probes made by body() not counted."""
        return len(self.encodings())

    def encodings(self):
        """The content encoding of every answered request, oldest first
        ("br", "gzip" or "" for none); probes made by body() not counted."""
        names = {"b": "br", "g": "gzip", ".": ""}
        try:
            with open(os.path.join(self._dir, "scrapes")) as f:
                return [names[c] for c in f.read()]
        except FileNotFoundError:
            return []

    # -- internals ---------------------------------------------------------
    def _fetch(self, timeout):
        """The bytes served now, as a probe that no scrape count includes."""
        req = urllib.request.Request(self.url, headers={"Accept-Encoding": "identity",
                                                        "X-Exporter-Probe": "1"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return resp.read()
        except urllib.error.HTTPError as e:
            # set_status applies to probes too; the text is still wanted.
            return e.read()

    def _applied_fault(self):
        try:
            with open(os.path.join(self._dir, "fault")) as f:
                return json.load(f)
        except (FileNotFoundError, ValueError):
            return "unknown"

    def _control_path(self):
        return os.path.join(self._dir, "control.json")

    def _write_control(self):
        if self._dir is None:
            return
        # Replace atomically so that a scrape never reads half a file.
        tmp = self._control_path() + ".tmp"
        with open(tmp, "w") as f:
            json.dump(self._control, f)
        os.replace(tmp, self._control_path())


# ---------------------------------------------------------------------------
# The exporter process itself: /usr/bin/python3 exporter.py CONTROL_PATH
# ---------------------------------------------------------------------------
def _serve(control_path):
    import socket
    import socketserver
    import threading
    from wsgiref.simple_server import WSGIRequestHandler, WSGIServer, make_server

    import brotli
    from prometheus_client import CollectorRegistry, make_wsgi_app
    from prometheus_client.core import (CounterMetricFamily, GaugeMetricFamily,
                                        HistogramMetricFamily, UnknownMetricFamily)

    scrape_log = os.path.join(os.path.dirname(control_path), "scrapes")

    def read_control():
        with open(control_path) as f:
            return json.load(f)

    class EngineCollector:
        def collect(self):
            control = read_control()
            v = dict(control["values"])
            grown = time.time() - control.get("rates_since", 0.0)
            for key, per_second in control.get("rates", {}).items():
                v[key] += per_second * grown
            for key, doc in (("records_evaluated", "Records evaluated."),
                             ("records_matched", "Records that matched a rule."),
                             ("batches_evaluated", "Batches evaluated."),
                             ("records_skipped", "Records skipped.")):
                name = "tallowmere_" + key
                yield CounterMetricFamily(name, doc, value=v[key])
            for h in HISTOGRAMS:
                count = v[h + "_count"]
                yield HistogramMetricFamily(
                    f"tallowmere_batch_{h}_latency_us", f"Batch {h} latency in microseconds.",
                    buckets=[("1000.0", count // 2), ("+Inf", count)], sum_value=v[h + "_sum"])
            fired = CounterMetricFamily("tallowmere_rule_fired", "Times each rule fired.",
                                        labels=["rule_id"])
            rate = GaugeMetricFamily("tallowmere_rule_fire_rate", "Share of records each rule fired on.",
                                     labels=["rule_id"])
            for rule_id, (fired_total, fire_rate) in control["rules"].items():
                fired.add_metric([rule_id], fired_total)
                rate.add_metric([rule_id], fire_rate)
            yield fired
            yield rate
            kinds = {"counter": CounterMetricFamily, "gauge": GaugeMetricFamily,
                     "untyped": UnknownMetricFamily}
            for spec in control.get("families", []):
                family = kinds[spec["type"]](spec["name"], spec["help"], labels=spec["labels"])
                for label_values, value, *timestamp in spec["samples"]:
                    family.add_metric(label_values, value,
                                      timestamp=timestamp[0] if timestamp else None)
                yield family

    registry = CollectorRegistry()
    registry.register(EngineCollector())
    metrics_app = make_wsgi_app(registry)
    plain_app = make_wsgi_app(registry, disable_compression=True)

    bodies = {}  # path -> ((mtime, size), bytes) of the last body file read

    def fixed_body(path):
        st = os.stat(path)
        stamp = (st.st_mtime_ns, st.st_size)
        known = bodies.get(path)
        if known is None or known[0] != stamp:
            with open(path, "rb") as f:
                known = (stamp, f.read())
            bodies.clear()
            bodies[path] = known
        return known[1]

    def plain_answer(control, environ):
        """(status line, headers, body) of the plain text served now."""
        if control.get("body_file"):
            return ("200 OK", [("Content-Type", "text/plain; version=0.0.4")],
                    fixed_body(control["body_file"]))
        captured = {}

        def capture(status_line, headers, exc_info=None):
            captured["status"] = status_line
            captured["headers"] = headers

        plain = b"".join(plain_app(environ, capture))
        headers = [(k, v) for k, v in captured["headers"] if k.lower() != "content-length"]
        return captured["status"], headers, plain

    def app(environ, start_response):
        control = read_control()
        probe = environ.get("HTTP_X_EXPORTER_PROBE") == "1"

        def log(mark):
            if not probe:
                with open(scrape_log, "a") as f:
                    f.write(mark)

        status = control["status"]
        if status != 200:
            log(".")
            body = f"exporter answers {status}\n".encode()
            start_response(f"{status} Test Status", [("Content-Type", "text/plain"),
                                                     ("Content-Length", str(len(body)))])
            return [body]
        accepts = [p.split(";")[0].strip().lower()
                   for p in environ.get("HTTP_ACCEPT_ENCODING", "").split(",")]
        brotli_wanted = "br" in accepts or control.get("brotli_unasked")
        if control["brotli"] and brotli_wanted and not probe:
            log("b")
            status_line, headers, plain = plain_answer(control, environ)
            encoded = brotli.compress(plain)
            headers += [("Content-Encoding", "br"), ("Content-Length", str(len(encoded)))]
            start_response(status_line, headers)
            return [encoded]
        if control.get("body_file"):
            log(".")
            status_line, headers, plain = plain_answer(control, environ)
            start_response(status_line, headers + [("Content-Length", str(len(plain)))])
            return [plain]
        log("g" if "gzip" in accepts else ".")
        return metrics_app(environ, start_response)

    applied = {"fault": None}  # the fault in force, set by the loop below

    class Quiet(WSGIRequestHandler):
        def handle(self):
            if applied["fault"] == "hang":
                while applied["fault"] == "hang":
                    time.sleep(0.02)
                return  # closed without a reply
            super().handle()

        def log_message(self, *args):
            pass

    class Threading(socketserver.ThreadingMixIn, WSGIServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            # A client that went away before its answer was written (a
            # scrape cut off at its deadline) is no fault of the exporter's.
            if not isinstance(sys.exc_info()[1], OSError):
                super().handle_error(request, client_address)

    def listening(port):
        """The server on 127.0.0.1:`port` (0: a free one), serving on a
        thread of its own. A port given back a moment ago may still be held
        for a while, so the bind is tried again."""
        for attempt in range(200):
            try:
                server = make_server("127.0.0.1", port, app, server_class=Threading,
                                     handler_class=Quiet)
                break
            except OSError:
                if attempt == 199:
                    raise
                time.sleep(0.01)
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                         daemon=True).start()
        return server

    def bound_only(port):
        """A socket bound to `port` that does not listen: connections are refused."""
        for attempt in range(200):
            s = socket.socket()
            # As the server's own socket: connections of the port that are
            # still closing would block the bind.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(("127.0.0.1", port))
                return s
            except OSError:
                s.close()
                if attempt == 199:
                    raise
                time.sleep(0.01)

    def acknowledge(fault):
        ack = os.path.join(os.path.dirname(control_path), "fault")
        with open(ack + ".tmp", "w") as f:
            json.dump(fault, f)
        os.replace(ack + ".tmp", ack)

    server = listening(0)
    port = server.server_port
    placeholder = None
    acknowledge(None)
    print(port, flush=True)
    # The faults of the connection are applied here, so that set_fault can
    # wait for them; the answers read the control file at every scrape.
    while True:
        fault = read_control().get("fault")
        if fault != applied["fault"]:
            if fault == "refused":
                server.shutdown()
                server.server_close()
                placeholder = bound_only(port)
            elif applied["fault"] == "refused":
                placeholder.close()
                server = listening(port)
            applied["fault"] = fault
            acknowledge(fault)
        time.sleep(0.02)


if __name__ == "__main__":
    _serve(sys.argv[1])
