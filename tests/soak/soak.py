#!/usr/bin/python3
"""Soak of the real dashboard under load while every input fails and recovers.

For --seconds (default 35; run with --seconds 120 by hand for the long soak)
the real binary serves wrk load over all ten routes (routes.lua checks every
response), and a Python client fetches every route too and reads each body
with the standard JSON parser. Meanwhile this driver appends to both logs at a
high rate and, one step every --step-gap seconds, truncates, rotates, deletes
and recreates them and swaps one for a directory; rewrites the rules files
valid, invalid and empty; churns the history folder; rewrites and deletes the
results file; and switches the metrics endpoint through up, 503, garbage, a
connection that never answers, and refused. After each step /api/health (and
the document concerned) must show the new state within two refresh cycles:
the fault, then the recovery. At the end the process must be alive, its open
file descriptors back at their count before the load, and the median of its
resident memory after --warmup seconds no more than 10% above its median
before.

Loopback only. Needs DASHBOARD_BIN (the binary) and wrk. Prints the figures
(requests, statuses, descriptors, memory over time); exits 1 on any fault.
"""
import argparse
import http.client
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import brotli

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import ROUTES, Dashboard, KeptConnection, http_get, sanitizer_marker  # noqa: E402
from exporter import Exporter  # noqa: E402

UNREADABLE = "file not found or not readable"
UNAVAILABLE = "metrics endpoint unavailable"


def now_ms():
    return time.time_ns() // 1_000_000


# -- input texts ---------------------------------------------------------------

def decision_line(rng, n):
    decision = rng.choice(["deny", "allow", "review", 'q"uote', "caf\u00e9", "tab\there"])
    return ('{"ts_ms":%d,"ruleset_version":"v%d","batch_row":%d,"matched":%s,'
            '"decision":%s,"score":%.3f,"risk_band":"%s","winning_rule_id":"r%d"}\n'
            % (1700000000000 + n, n % 4, n, rng.choice(["true", "false"]),
               json.dumps(decision), rng.random(), rng.choice(["low", "mid", "high"]),
               rng.randrange(12))).encode()


def error_line(rng, n):
    line = ('{"ts_ms":%d,"code":"E%d","message":"row %d: bad \\"value\\"","source":"in.csv",'
            '"row_index":%d,"column_name":"c%d"}\n'
            % (1700000000000 + n, rng.randrange(6), n, n, rng.randrange(4))).encode()
    # Now and then bytes that are no text at all: they must pass through.
    if rng.random() < 0.05:
        line = line.replace(b"bad", b"b\x00\xff\xc3(d")
    return line


def rules_text(n_rules, op="eq", prefix=b""):
    rules = b"".join(b"  - id: r%d\n    field: amount\n    op: %s\n    action: deny\n"
                     % (k, op.encode()) for k in range(n_rules))
    return prefix + b"rules:\n" + rules


def results_text(rng, n_rows):
    return b"".join(('{"format":"%s","status":"%s","target_json_bytes":%d,"records":%d,'
                     '"batch_size":100,"tallowmere_records_per_sec":%.1f,'
                     '"p99_batch_latency_ms":%.3f}\n'
                     % (rng.choice(["json", "csv", "arrow"]), rng.choice(["ok", "error"]),
                        512 * (k + 1), 1000 + k, rng.uniform(1e5, 1e7), rng.random())).encode()
                    for k in range(n_rows))


def garbage_body(rng):
    """Random bytes mixed with fragments of the text format: control bytes,
    NUL, braces, quotes, invalid UTF-8."""
    pieces = [b'm{a="', b"}", b"{", b'"', b"\\", b"\n", b"\r\n", b" ", b"\t", b"\x00", b"\xff",
              b"\xc3(", b"1e999", b"NaN", b" -Inf", b",,,", b"=", b"# HELP ", b"tallowmere_"]
    out = bytearray()
    for _ in range(rng.randint(0, 4000)):
        if rng.random() < 0.5:
            out += rng.choice(pieces)
        else:
            out += bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
    return bytes(out)


# How the metrics endpoint answers in each mode of the soak: (status, body
# or None for the engine's metrics, fault of the connection). "garbage"
# serves a body of garbage_body, new at every switch; under the fault "hang"
# every connection is held unanswered, under "refused" nothing listens.
METRICS_MODES = {
    "up": (200, None, None),
    "503": (503, None, None),
    "garbage": (200, "garbage", None),
    "hang": (None, None, "hang"),
    "refused": (None, None, "refused"),
}


def replace_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


# -- the running parts ---------------------------------------------------------

class Appender(threading.Thread):
    """Appends batches to both logs until stopped; `gate` pauses it."""

    def __init__(self, decisions, errors):
        super().__init__(daemon=True)
        self.decisions, self.errors = decisions, errors
        self.gate = threading.Lock()
        self.halt = threading.Event()
        self.rng = random.Random(3)
        self.n = 0
        self.lines = 0
        self.failure = None

    def run(self):
        # Every step that moves or removes a log holds the gate, so the paths
        # are plain files whenever a batch is written.
        while not self.halt.is_set():
            with self.gate:
                try:
                    self.append_batch()
                except OSError as e:
                    self.failure = repr(e)
                    return
            time.sleep(0.02)

    def append_batch(self):
        for path, make, count in ((self.decisions, decision_line, 40),
                                  (self.errors, error_line, 40)):
            with open(path, "ab") as f:
                f.write(b"".join(make(self.rng, self.n + k) for k in range(count)))
            self.n += count
            self.lines += count


class Sampler(threading.Thread):
    """Fetches every route in turn over one kept-alive connection, half of the
    time asking for Brotli, and reads each JSON body with the standard parser."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.halt = threading.Event()
        self.requests = 0
        self.statuses = {}
        self.faults = []

    def run(self):
        conn = KeptConnection(self.port)
        turn = 0
        while not self.halt.is_set():
            path = ROUTES[turn % len(ROUTES)]
            headers = {"Accept-Encoding": "br"} if (turn // len(ROUTES)) % 2 else {}
            turn += 1
            try:
                resp, body = conn.get(path, headers)
            except (OSError, http.client.HTTPException) as e:
                self.fault(f"{path}: {type(e).__name__}: {e}")
                continue
            self.requests += 1
            self.statuses[resp.status] = self.statuses.get(resp.status, 0) + 1
            want = 204 if path == "/favicon.ico" else 200
            if resp.status != want:
                self.fault(f"{path}: status {resp.status}")
                continue
            if resp.getheader("Content-Encoding") == "br":
                body = brotli.decompress(body)
            if path.startswith("/api/"):
                try:
                    json.loads(body.decode("utf-8", errors="replace"))
                except ValueError as e:
                    self.fault(f"{path}: invalid JSON ({e}): {body[:160]!r}")
        conn.close()

    def fault(self, text):
        if len(self.faults) < 20:
            self.faults.append(text)


class Monitor(threading.Thread):
    """Samples the process's open descriptors and resident memory each second."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.halt = threading.Event()
        self.samples = []  # (seconds since start, descriptors, resident KiB)
        self.t0 = time.monotonic()

    def run(self):
        while not self.halt.wait(1.0):
            sample = process_sample(self.pid)
            if sample:
                self.samples.append((time.monotonic() - self.t0, *sample))


def settled_sample(pid):
    """The fewest descriptors over two seconds, with the memory of that moment.
    A refresh opens each input file for a moment; a leaked descriptor stays."""
    samples = []
    for _ in range(10):
        sample = process_sample(pid)
        if sample:
            samples.append(sample)
        time.sleep(0.2)
    return min(samples) if samples else None


def process_sample(pid):
    try:
        fds = len(os.listdir(f"/proc/{pid}/fd"))
        with open(f"/proc/{pid}/status") as f:
            rss = int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))
        return fds, rss
    except (OSError, AttributeError):
        return None


# -- the fault steps -----------------------------------------------------------

class Soak:
    def __init__(self, args):
        self.args = args
        self.dir = tempfile.mkdtemp(prefix="tallowmere-soak-")
        self.rng = random.Random(11)
        self.garbage_rng = random.Random(1)
        self.garbage = b""  # the body of the latest "garbage" mode
        self.faults = []
        self.steps_done = []
        self.p = {name: os.path.join(self.dir, file) for name, file in (
            ("decisions", "decisions.ndjson"), ("errors", "dead_letter.ndjson"),
            ("results", "results.jsonl"), ("rules", "active.yaml"),
            ("candidate", "candidate.yaml"), ("history", "history"))}
        self.results_rows = 0
        self.history_files = set()
        self.dir_swaps = 0
        self.stamp = 0  # last_update_ms of the snapshot being checked

    # Fetching ----------------------------------------------------------------
    def get_json(self, path):
        resp = http_get(self.dash.port, path, timeout=30)
        if resp.status != 200:
            raise AssertionError(f"{path}: status {resp.status}")
        return resp.json()

    def health(self):
        doc = self.get_json("/api/health")
        return doc["last_update_ms"], {s["name"]: s for s in doc["sources"]}

    def wrk_command(self, connections, seconds):
        """wrk's command line for `seconds` of routes.lua on `connections`
        connections against the dashboard."""
        return ["wrk", "-t", str(self.args.threads), "-c", str(connections), "-d", f"{seconds}s",
                "--timeout", "10s", "-s", os.path.join(HERE, "routes.lua"),
                f"http://127.0.0.1:{self.dash.port}"]

    def expect(self, name, check, within=2):
        """Waits for the first `within` snapshots that started after now; the
        state must show in one of them. `check` gets the health sources and
        returns None when the state shows, else what it saw."""
        t = now_ms()
        seen, last_stamp, problem = 0, None, "no snapshot"
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            stamp, sources = self.health()
            if stamp > t and stamp != last_stamp:
                seen += 1
                last_stamp = self.stamp = stamp
                problem = check(sources)
                if problem is None:
                    self.steps_done.append(name)
                    return True
                if seen >= within:
                    break
            time.sleep(0.01)
        self.faults.append(f"{name}: not shown within {within} cycles: {problem}")
        return False

    # Checks ------------------------------------------------------------------
    def log_state(self, names, active, bytes_, error="", totals=None):
        def check(sources):
            for name in names:
                s = sources[name]
                got = (s["active"], s["bytes"] if bytes_ is not None else None, s["last_error"])
                want = (active, bytes_[name] if bytes_ is not None else None, error)
                if got != want:
                    return f"{name}: {got}, want {want}"
            if totals:
                for path, want in totals.items():
                    got = self.get_json(path)["total_recent"]
                    if got != want:
                        return f"{path} total_recent {got}, want {want}"
            return None
        return check

    def sizes(self, *names):
        return {("decision_log" if n == "decisions" else "dead_letter_log"):
                os.path.getsize(self.p[n]) for n in names}

    # Log steps (the appender is paused so that sizes and rows are exact) -------
    def step_truncate_logs(self):
        with self.appender.gate:
            for n in ("decisions", "errors"):
                os.truncate(self.p[n], 0)
            self.expect("truncate logs", self.log_state(
                ["decision_log", "dead_letter_log"], True,
                {"decision_log": 0, "dead_letter_log": 0},
                totals={"/api/decisions": 0, "/api/errors": 0}))

    def step_rotate_delete_recreate(self):
        with self.appender.gate:
            k = self.rng.randint(50, 400)
            for n, make in (("decisions", decision_line), ("errors", error_line)):
                os.replace(self.p[n], self.p[n] + ".1")
                replace_file(self.p[n], b"".join(make(self.rng, i) for i in range(k)))
            self.expect("rotate logs", self.log_state(
                ["decision_log", "dead_letter_log"], True, self.sizes("decisions", "errors"),
                totals={"/api/decisions": k, "/api/errors": k}))
            for n in ("decisions", "errors"):
                os.remove(self.p[n])
            # Gone: inactive, but the rows of the last good read stay on show.
            self.expect("delete logs", self.log_state(
                ["decision_log", "dead_letter_log"], False,
                {"decision_log": -1, "dead_letter_log": -1}, UNREADABLE,
                totals={"/api/decisions": k, "/api/errors": k}))
            k2 = self.rng.randint(1, 100)
            for n, make in (("decisions", decision_line), ("errors", error_line)):
                replace_file(self.p[n], b"".join(make(self.rng, i) for i in range(k2)))
            self.expect("recreate logs", self.log_state(
                ["decision_log", "dead_letter_log"], True, self.sizes("decisions", "errors"),
                totals={"/api/decisions": k2, "/api/errors": k2}))

    def step_log_becomes_directory(self):
        n, name, doc = (("errors", "dead_letter_log", "/api/errors") if self.dir_swaps % 2 == 0
                        else ("decisions", "decision_log", "/api/decisions"))
        self.dir_swaps += 1
        with self.appender.gate:
            # The appender is paused, but the last batch may not be read yet.
            self.expect(f"{name} settled", lambda s: None, within=1)
            before = self.get_json(doc)["total_recent"]
            os.remove(self.p[n])
            os.mkdir(self.p[n])
            self.expect(f"{name} is a directory", self.log_state(
                [name], False, {name: -1}, UNREADABLE, totals={doc: before}))
            os.rmdir(self.p[n])
            replace_file(self.p[n], b"")
            self.expect(f"{name} is a file again", self.log_state(
                [name], True, {name: 0}, totals={doc: 0}))

    # Rules, history and results ----------------------------------------------
    def ruleset_state(self, active, error, size):
        def check(sources):
            s = sources["ruleset"]
            got = (s["active"], s["last_error"], s["bytes"])
            return None if got == (active, error, size) else f"ruleset {got}"
        return check

    def step_rules(self):
        kind = self.rng.choice(["invalid", "empty", "no ids"])
        text = {"invalid": b"- id: a\n- id: b\n", "empty": b" \n\t\n",
                "no ids": b"rules: []\n"}[kind]
        error = {"invalid": "missing top-level rules:", "empty": "empty rules file",
                 "no ids": "no rule ids found"}[kind]
        replace_file(self.p["rules"], text)
        self.expect(f"rules {kind}", self.ruleset_state(False, error, len(text)))
        n = self.rng.randint(1, 40)
        m = self.rng.randint(0, n)
        active = rules_text(n)
        # The candidate changes the operator of the first m rules: m diff rows.
        candidate = rules_text(m, "gt") + rules_text(n, "eq")[len(rules_text(m, "eq")):]
        replace_file(self.p["candidate"], candidate)
        replace_file(self.p["rules"], active)

        def valid_again(sources):
            problem = self.ruleset_state(True, "", len(active))(sources)
            if problem:
                return problem
            doc = self.get_json("/api/ruleset")
            got = (doc["active_rule_count"], len(doc["diff_rows"]), doc["candidate_valid"])
            return None if got == (n, m, True) else f"ruleset document {got}, want {(n, m, True)}"
        self.expect("rules valid", valid_again)

    def step_history(self):
        h = self.p["history"]
        for name in self.rng.sample(sorted(self.history_files), k=len(self.history_files) // 3):
            os.remove(os.path.join(h, name))
            self.history_files.discard(name)
        for _ in range(self.rng.randint(1, 8)):
            name = "v%06d.%s" % (self.rng.randrange(10**6), self.rng.choice(["yaml", "yml"]))
            text = rules_text(self.rng.randint(0, 5)) if self.rng.random() < 0.8 else b"junk\n"
            replace_file(os.path.join(h, name), text)
            self.history_files.add(name)
        replace_file(os.path.join(h, "notes.txt"), b"not a version\n")
        want = min(len(self.history_files), 200)

        def listed(sources):
            got = len(self.get_json("/api/ruleset")["versions"])
            return None if got == want else f"{got} versions, want {want}"
        self.expect("history churn", listed)

    def step_results(self):
        rows = self.results_rows
        os.remove(self.p["results"])

        def gone(sources):
            s = sources["results_jsonl"]
            got = (s["active"], s["bytes"], s["last_error"])
            if got != (False, 0, UNREADABLE):
                return f"results {got}"
            n = len(self.get_json("/api/benchmarks")["rows"])
            return None if n == rows else f"{n} benchmark rows kept, want {rows}"
        self.expect("results deleted", gone)

        # A different row count each time, so the size always changes.
        self.results_rows = self.rng.choice([r for r in range(1, 30) if r != rows])
        text = results_text(self.rng, self.results_rows)
        replace_file(self.p["results"], text)

        def rewritten(sources):
            s = sources["results_jsonl"]
            if (s["active"], s["bytes"]) != (True, len(text)):
                return f"results {s}"
            n = len(self.get_json("/api/benchmarks")["rows"])
            return None if n == self.results_rows else f"{n} rows, want {self.results_rows}"
        self.expect("results rewritten", rewritten)

    # Metrics -----------------------------------------------------------------
    def set_metrics_mode(self, mode):
        """Switches the endpoint to `mode`: a fault comes in over the answer
        it hides, which is set before a fault is lifted, so that no scrape
        meets a mode of neither step."""
        status, body, fault = METRICS_MODES[mode]
        if fault is None:
            if body == "garbage":
                self.garbage = garbage_body(self.garbage_rng)
                body = self.garbage
            self.endpoint.set_status(status)
            self.endpoint.set_body(body)
        self.endpoint.set_fault(fault)

    def step_metrics(self, mode):
        self.set_metrics_mode(mode)
        if mode in ("up", "garbage"):
            def check(sources):
                s = sources["metrics_url"]
                if not s["active"] or s["last_error"]:
                    return f"metrics {s}"
                if mode == "garbage" and s["bytes"] != len(self.garbage):
                    return f"metrics bytes {s['bytes']}, want {len(self.garbage)}"
                if mode == "up":
                    names = {m["name"] for m in self.get_json("/api/metrics")["metrics"]}
                    if "tallowmere_records_evaluated_total" not in names:
                        return "no engine counter among the samples"
                return None
        else:
            message = "metrics endpoint returned HTTP 503" if mode == "503" else UNAVAILABLE

            def check(sources):
                s = sources["metrics_url"]
                got = (s["active"], s["bytes"], s["last_success_ms"], s["last_error"])
                if got != (False, 0, 0, message):
                    return f"metrics {got}"
                # The samples of the last good scrape, made in an earlier
                # cycle, stay on show with its time.
                doc = self.get_json("/api/metrics")
                if doc["last_error"] != message or not 0 < doc["last_success_ms"] < self.stamp:
                    return f"metrics document {doc['last_error']!r} {doc['last_success_ms']}"
                return None
        self.expect(f"metrics {mode}", check)

    # The run -------------------------------------------------------------------
    def schedule(self):
        metrics = iter(["503", "up", "garbage", "hang", "refused", "up"] * 1000)
        # The logs are first cut down a few seconds in, so that the largest
        # state (both tails full) is served under load within the warm-up.
        steps = [lambda: self.step_metrics(next(metrics)), self.step_rules, self.step_history,
                 self.step_truncate_logs, lambda: self.step_metrics(next(metrics)),
                 self.step_results, self.step_rotate_delete_recreate,
                 lambda: self.step_metrics(next(metrics)), self.step_log_becomes_directory]
        while True:
            yield from steps

    def set_up_inputs(self):
        replace_file(self.p["decisions"],
                     b"".join(decision_line(self.rng, i) for i in range(6000)))
        replace_file(self.p["errors"], b"".join(error_line(self.rng, i) for i in range(6000)))
        self.results_rows = 20
        replace_file(self.p["results"], results_text(self.rng, self.results_rows))
        replace_file(self.p["rules"], rules_text(30))
        replace_file(self.p["candidate"], rules_text(30, "gt"))
        os.mkdir(self.p["history"])
        for k in range(20):
            name = f"v{k:03d}.yaml"
            replace_file(os.path.join(self.p["history"], name), rules_text(k % 6))
            self.history_files.add(name)

    def run(self):
        a = self.args
        self.set_up_inputs()
        self.endpoint = Exporter().start()
        # The engine's counters move on, as a busy engine's do.
        self.endpoint.set_rate(records_evaluated=4000, records_matched=1000, batches_evaluated=40)
        p = self.p
        self.dash = Dashboard("--decision-log", p["decisions"], "--dead-letter-log", p["errors"],
                              "--metrics-url", self.endpoint.url, "--results-jsonl", p["results"],
                              "--rules", p["rules"], "--candidate-rules", p["candidate"],
                              "--rules-history-dir", p["history"], poll_ms=a.poll_ms)
        self.dash.start(wait=False)
        wrk = None
        try:
            self.dash.wait_ready(timeout=60)
            pid = self.dash.proc.pid
            # The allocator's arenas keep the memory of the answers that each
            # served together, and reach their size as rarer coincidences of
            # large answers come: on a busy machine that took longer than the
            # warm-up. A burst on many connections makes them come first, so
            # that what grows under the measured load is what a leak grows.
            subprocess.run(self.wrk_command(8 * a.connections, a.prime_seconds),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            baseline = settled_sample(pid)
            monitor = Monitor(pid)
            self.appender = Appender(p["decisions"], p["errors"])
            sampler = Sampler(self.dash.port)
            wrk = subprocess.Popen(self.wrk_command(a.connections, a.seconds),
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            for t in (monitor, self.appender, sampler):
                t.start()

            end = monitor.t0 + a.seconds - 4
            for step in self.schedule():
                if time.monotonic() > end or len(self.faults) > 10:
                    break
                step()
                time.sleep(a.step_gap)

            # A scrape held by a silent endpoint owns a socket for up to the
            # read timeout; end with the endpoint up so that the count after
            # the load is the process's own.
            self.set_metrics_mode("up")
            wrk_out, _ = wrk.communicate(timeout=a.seconds + 60)
            wrk_out = wrk_out.decode(errors="replace")
            for t in (self.appender, sampler):
                t.halt.set()
                t.join(timeout=30)
            time.sleep(3.0)  # connections of the load wind down
            monitor.halt.set()
            monitor.join(timeout=10)
            final = settled_sample(pid)
            alive = self.dash.proc.poll() is None
            return self.verdict(wrk_out, sampler, monitor, baseline, final, alive)
        finally:
            if wrk and wrk.poll() is None:
                wrk.kill()
                wrk.wait()
            err = b""
            if self.dash.proc and self.dash.proc.poll() is None:
                err = self.dash.end()
            self.dash.stop()
            self.endpoint.stop()
            shutil.rmtree(self.dir, ignore_errors=True)
            marker = sanitizer_marker(err)
            if marker:
                print(err.decode(errors="replace")[-6000:], file=sys.stderr)
                self.faults.append(f"sanitizer report on standard error ({marker.decode()})")

    def verdict(self, wrk_out, sampler, monitor, baseline, final, alive):
        a = self.args
        faults = self.faults
        if not alive:
            faults.append("the dashboard is no longer running")
        if self.appender.failure:
            faults.append(f"appender: {self.appender.failure}")
        faults.extend(f"client: {f}" for f in sampler.faults)

        m = re.search(r"^SOAK (.*)$", wrk_out, re.M)
        wrk_figures = {}
        if not m:
            faults.append(f"no summary from wrk: {wrk_out[-2000:]}")
        else:
            fields = re.findall(r'(\w+)=("(?:[^"\\]|\\.)*"|\S+)', m.group(1))
            wrk_figures = {k: (v if v.startswith('"') else int(v)) for k, v in fields}
            for key in ("bad", "connect", "read", "write", "status", "timeout"):
                if wrk_figures.get(key, 0):
                    faults.append(f"wrk: {key}={wrk_figures[key]} first fault "
                                  f"{wrk_figures.get('first_fault')}")
            if wrk_figures.get("responses", 0) < 100:
                faults.append(f"wrk made only {wrk_figures.get('responses')} requests")

        samples = monitor.samples
        warm = [s for s in samples if s[0] <= a.warmup]
        later = [s for s in samples if a.warmup < s[0] <= a.seconds]
        if not baseline or not final or not warm or not later:
            faults.append("too few process samples")
        else:
            if final[0] > baseline[0]:
                faults.append(f"open descriptors {baseline[0]} before the load, {final[0]} after")
            peak_fds = max(s[1] for s in samples)
            if peak_fds > baseline[0] + a.connections + 16:
                faults.append(f"open descriptors peaked at {peak_fds} (baseline {baseline[0]})")
            # Medians, not peaks: a second in which every worker happens to
            # hold a snapshot copy is a spike, not growth, while a leak raises
            # the median as surely as the peak.
            warm_rss = statistics.median(s[2] for s in warm)
            later_rss = statistics.median(s[2] for s in later)
            if not a.no_rss and later_rss > warm_rss * 1.10:
                faults.append(f"resident memory grew from a median of {warm_rss} KiB in the "
                              f"first {a.warmup} s to {later_rss} KiB")

        print(f"soak: {a.seconds} s, poll {a.poll_ms} ms, wrk {a.threads} threads "
              f"{a.connections} connections")
        print(f"  wrk: {wrk_figures.get('responses', 0)} responses "
              f"({wrk_figures.get('documents', 0)} JSON, {wrk_figures.get('pages', 0)} pages, "
              f"{wrk_figures.get('icons', 0)} icons), bad bodies {wrk_figures.get('bad', '?')}, "
              f"socket errors connect/read/write/timeout "
              f"{[wrk_figures.get(k) for k in ('connect', 'read', 'write', 'timeout')]}, "
              f"non-2xx {wrk_figures.get('status')}")
        print(f"  client: {sampler.requests} requests, statuses {sampler.statuses}")
        print(f"  log lines appended: {self.appender.lines}; steps checked: {len(self.steps_done)}")
        if baseline and final:
            print(f"  descriptors: {baseline[0]} before the load, "
                  f"{min(s[1] for s in samples)}..{max(s[1] for s in samples)} during, "
                  f"{final[0]} after")
        print("  resident MiB (t s: MiB): " + ", ".join(
            f"{s[0]:.0f}: {s[2] / 1024:.1f}" for s in samples[::max(1, len(samples) // 24)]))
        for f in faults:
            print(f"FAULT {f}")
        print("soak: " + ("FAILED" if faults else "passed"))
        return not faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=int, default=35)
    parser.add_argument("--warmup", type=float, default=12.0,
                        help="seconds after which the median memory must not grow by more than 10%%")
    parser.add_argument("--poll-ms", type=int, default=250)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--connections", type=int, default=8)
    parser.add_argument("--step-gap", type=float, default=0.3)
    parser.add_argument("--prime-seconds", type=int, default=6,
                        help="seconds of load on eight times the connections before the soak")
    parser.add_argument("--no-rss", action="store_true",
                        help="skip the memory check (sanitizer builds hold freed memory)")
    args = parser.parse_args()
    if not os.environ.get("DASHBOARD_BIN"):
        sys.exit("set DASHBOARD_BIN to the dashboard binary")
    if shutil.which("wrk") is None:
        sys.exit("wrk is not installed")
    sys.exit(0 if Soak(args).run() else 1)


if __name__ == "__main__":
    main()
