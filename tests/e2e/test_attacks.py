"""Attacks on a running dashboard, each against the real binary.

One row per attack: a web page's request under a foreign "Host" (DNS
rebinding), also when the listening host is a name, requests for thousands
of byte ranges, input paths swapped for FIFOs and /dev/zero under the
refresh, sparse rules and results files of gigabytes, files sized 0 whose
reads never end or fail, a history folder of thousands of versions, a Brotli
bomb and a gigabyte metrics body, metrics bodies under the byte cap of far
more samples than the sample cap, and metrics endpoints that trickle their
reply.
Each row checks what the user must see, then that the process is alive and
answers every route whole.

The dashboard runs under `prlimit --as` (AS_LIMIT_MIB, unless a row sets its
own) so that a regression fails the row instead of taking the machine, and
its peak resident size (VmHWM) must stay below RSS_BOUND_MIB. Sanitizer builds reserve terabytes of
address space and hold freed memory on purpose, so there both limits are left
out; every other check stays. Each row prints its figure on standard error.

Nothing assumes a quiet machine, where a busy one stretches every cycle
several times over: a row waits for the snapshots it needs (up to
CYCLE_LIMIT_S for each new one), and what a cycle may read is checked as
the bytes the process read, which load does not change.
"""
import ctypes
import os
import socket
import socketserver
import struct
import sys
import threading
import time
import unittest

import brotli

from harness import BINARY, ROUTES, Dashboard, assert_ends_clean, listens_on, temp_dir, write

MIB = 1024 * 1024
GIB = 1024 * MIB
# Address space the dashboard may take; idle it takes about 1.2 GiB, most of
# it reserved for the stacks of its 128 connection threads (8 MiB each), and
# each of up to eight malloc arenas reserves 64 MiB more once in use.
AS_LIMIT_MIB = 2048
# Peak resident size allowed in any row: the inputs read whole are cut off at
# 64 MiB each and a row holds at most one such input at a time; with the
# Brotli decoder's 16 MiB window and the idle 10 MiB, about 90 MiB are used.
RSS_BOUND_MIB = 128
POLL_MS = 200
# The longest wait for a new snapshot that a row accepts. A cycle of these
# rows takes about a second at most (the 0.9 s metrics budget, then a pause
# of 50 ms), and on two cores shared with busy processes up to several times
# that (3.7 s with /proc/self/pagemap as every file input), while a cycle
# that blocks or reads without end never ends. What a cycle may read is
# checked in bytes (Watch.reads), which load does not change.
CYCLE_LIMIT_S = 20.0
# Bytes a cycle of small inputs reads at most: the files themselves, far
# below this, and the requests of the test's polling.
SMALL_CYCLE_READ_BYTES = MIB
KIB = 1024
UNAVAILABLE = "metrics endpoint unavailable"
UNREADABLE = "file not found or not readable"
TOO_MANY_SAMPLES = "metrics body has too many samples"
TOO_LARGE = "metrics body too large"
# The bodies of tiny samples are held to the bounds the console needs, under
# an address-space limit with room above them, so that a sample list that
# grows shows as resident size and stalled cycles, not as a failed allocation.
TINY_SAMPLES_AS_LIMIT_MIB = 3072
TINY_SAMPLES_RSS_BOUND_MIB = 512
GOOD_METRICS = b"tallowmere_records_evaluated_total 1000\ngood_sample 1\n"
GOOD_RESULT = (b'{"format":"json","status":"ok","target_json_bytes":512,"records":1000,'
               b'"batch_size":100,"tallowmere_records_per_sec":5000}\n')
VALID_RULES = b"rules:\n  - id: a\n    op: eq\n"


def sanitized():
    """Whether the binary under test is a sanitizer build."""
    with open(BINARY, "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


SANITIZED = sanitized() if BINARY else False


def figure(what, text):
    sys.stderr.write("figure: %s: %s\n" % (what, text))
    sys.stderr.flush()


def decision_line(i):
    return ('{"ts_ms":%d,"ruleset_version":"ruleset-2024-06-01","batch_row":%d,"matched":true,'
            '"decision":"deny","score":0.5,"risk_band":"high","winning_rule_id":"rule_%d_amount"}\n'
            % (1700000000000 + i, i, i % 7)).encode()


def raw_get(port, path, headers, version="HTTP/1.1", timeout=30.0, address="127.0.0.1"):
    """One request written byte for byte to `address`; returns (status, headers, body,
    total bytes read). `headers` is a list of (name, value); no header is added, not
    even Host."""
    lines = ["GET %s %s" % (path, version)] + ["%s: %s" % h for h in headers]
    request = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
    with socket.create_connection((address, port), timeout=timeout) as s:
        s.sendall(request)
        data = bytearray()
        while True:
            chunk = s.recv(1 << 20)
            if not chunk:
                break
            data += chunk
    head, _, body = bytes(data).partition(b"\r\n\r\n")
    head_lines = head.decode("latin-1").split("\r\n")
    status = int(head_lines[0].split()[1])
    names = {}
    for line in head_lines[1:]:
        name, _, value = line.partition(":")
        names[name.strip().lower()] = value.strip()
    return status, names, body, len(data)


def get(port, path, host=None, extra=(), address="127.0.0.1"):
    """A GET with "Connection: close" and, when given, that Host."""
    headers = ([("Host", host)] if host is not None else []) + [("Connection", "close")]
    return raw_get(port, path, headers + list(extra), address=address)


class LimitedDashboard(Dashboard):
    """The dashboard under `prlimit --as` of `as_limit_mib` (not in sanitizer
    builds), reached at `address`."""

    def __init__(self, *args, as_limit_mib=AS_LIMIT_MIB, **kwargs):
        super().__init__(*args, **kwargs)
        self.address = "127.0.0.1"
        self.as_limit_mib = as_limit_mib
        if not SANITIZED:
            self.args = ["prlimit", "--as=%d" % (as_limit_mib * MIB)] + self.args

    def address_limit(self):
        """The process's own limit on its address space, in bytes, as text."""
        with open("/proc/%d/limits" % self.proc.pid) as f:
            for line in f:
                if line.startswith("Max address space"):
                    return line.split()[3]
        raise AssertionError("no address space limit listed")

    def peak_rss_mib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
        raise AssertionError("no VmHWM")

    def last_update_ms(self):
        return self.get_json("/api/health")["last_update_ms"]

    def bytes_read(self):
        """The bytes the process has read so far, from files and sockets
        alike (rchar of /proc/PID/io)."""
        with open("/proc/%d/io" % self.proc.pid) as f:
            for line in f:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
        raise AssertionError("no rchar")

    def cpu_seconds(self):
        """The CPU time the process has used so far, user and system, in s
        (utime and stime of /proc/PID/stat): unlike wall-clock time, a busy
        machine that keeps the process waiting hardly adds to it."""
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Endpoint:
    """A loopback metrics endpoint whose answer is set by `mode`; every
    connection is served on its own thread and may be held as long as the
    mode says (it ends when the client goes)."""

    def __init__(self, mode="good"):
        self.mode = mode
        self.bombs = {}
        self.tiny = {}
        owner = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                self.request.settimeout(60)
                try:
                    request = b""
                    while b"\r\n\r\n" not in request:
                        chunk = self.request.recv(4096)
                        if not chunk:
                            return
                        request += chunk
                    owner.answer(self.request, owner.mode)
                except OSError:
                    pass  # the dashboard went away: what every hostile mode expects

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = "http://127.0.0.1:%d/metrics" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def bomb(self, decoded_mib):
        """A Brotli stream of `decoded_mib` MiB of NUL bytes (made once)."""
        if decoded_mib not in self.bombs:
            c = brotli.Compressor(quality=5, lgwin=24)
            zeros = b"\0" * MIB
            parts = [c.process(zeros) for _ in range(decoded_mib)]
            self.bombs[decoded_mib] = b"".join(parts) + c.finish()
        return self.bombs[decoded_mib]

    def tiny_samples(self, kind):
        """A body of many more samples than the sample cap, far under the byte
        cap (made once): "br", "a 1" 4.2 million times, 16 MiB Brotli-encoded;
        "plain", 500,000 short samples in 11 MB. Either is taken well within
        the 0.9 s budget on a slow, busy machine, where a body near the byte
        cap is not."""
        if kind not in self.tiny:
            if kind == "br":
                c = brotli.Compressor(quality=5, lgwin=24)
                piece = b"a 1\n" * (MIB // 4)
                self.tiny[kind] = b"".join(c.process(piece) for _ in range(16)) + c.finish()
            else:
                self.tiny[kind] = b"".join(b"metric_name_%07d 12.5\n" % i
                                           for i in range(500000))
        return self.tiny[kind]

    def answer(self, conn, mode):
        if mode == "good":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(GOOD_METRICS)
                         + GOOD_METRICS)
        elif mode.startswith("bomb"):
            body = self.bomb(int(mode[4:]))
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Encoding: br\r\nContent-Length: %d\r\n\r\n"
                         % len(body) + body)
        elif mode == "tiny_br":
            body = self.tiny_samples("br")
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Encoding: br\r\nContent-Length: %d\r\n\r\n"
                         % len(body) + body)
        elif mode == "tiny_plain":
            body = self.tiny_samples("plain")
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        elif mode == "flood":
            # 1 GiB of sample lines, sent as fast as the dashboard takes them.
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % GIB)
            chunk = b"flood 1\n" * (MIB // 8)
            for _ in range(1024):
                conn.sendall(chunk)
        elif mode == "trickle_headers":
            # The status line and an endless header, one byte every 0.4 s.
            for byte in b"HTTP/1.1 200 OK\r\nX-Slow: " + b"a" * 100000:
                conn.sendall(bytes([byte]))
                time.sleep(0.4)
        elif mode == "trickle_body":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
            for _ in range(100000):
                conn.sendall(b"#")
                time.sleep(0.4)
        elif mode == "trickle_unsized":
            # No length: the body ends only when the connection closes.
            conn.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nm 1\n")
            for _ in range(100000):
                conn.sendall(b"#")
                time.sleep(0.4)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def source(health, name):
    """The status of input `name` in a health document."""
    return next(s for s in health["sources"] if s["name"] == name)


def metrics_failed_in_every_cycle(test, watch, messages):
    """Checks that in every snapshot `watch` saw, the metrics input failed
    with one of `messages` while the decision log was still read; returns
    the messages, one a snapshot."""
    errors = []
    for health in watch.healths:
        test.assertFalse(source(health, "metrics_url")["active"])
        test.assertIn(source(health, "metrics_url")["last_error"], messages)
        test.assertTrue(source(health, "decision_log")["active"])
        errors.append(source(health, "metrics_url")["last_error"])
    return errors


class Opens:
    """Counts the opens of one file as they happen (inotify), however late
    the test looks: a busy machine can keep the test from seeing every
    snapshot, and a snapshot seen late hides the cycles before it. Each cycle
    opens its rules file once, so the opens of a rules file that only one
    dashboard reads count its cycles."""

    IN_CLOSE_NOWRITE, IN_OPEN, IN_Q_OVERFLOW = 0x10, 0x20, 0x4000
    IN_NONBLOCK, IN_CLOEXEC = os.O_NONBLOCK, os.O_CLOEXEC

    def __init__(self, path):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(self.IN_NONBLOCK | self.IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        # Closes are watched too so that no two opens queue back to back:
        # inotify merges an event into an identical one still unread.
        if libc.inotify_add_watch(self.fd, os.fsencode(path),
                                  self.IN_OPEN | self.IN_CLOSE_NOWRITE) < 0:
            os.close(self.fd)
            raise OSError(ctypes.get_errno(), "inotify_add_watch", path)
        self.count = 0

    def take(self):
        """Adds the opens queued since the last call; returns the count."""
        while True:
            try:
                data = os.read(self.fd, 64 * KIB)
            except BlockingIOError:
                return self.count
            offset = 0
            while offset < len(data):
                _, mask, _, name_len = struct.unpack_from("iIII", data, offset)
                if mask & self.IN_Q_OVERFLOW:
                    raise AssertionError("inotify dropped events")
                self.count += 1 if mask & self.IN_OPEN else 0
                offset += 16 + name_len

    def close(self):
        os.close(self.fd)


class Watch:
    """What watch_publications saw of one dashboard: `healths`, the health
    document of each snapshot seen (the one there at the start, then each new
    one); `gaps`, the ms between their last_update_ms (never empty); `longest`,
    the longest wall-clock wait for a new one, in s; `reads`, the bytes the
    process read between the first and the last of them: the cycles in
    between and at most one more, begun before the last was seen; and `cpu`,
    the CPU time it used meanwhile, in s. Given `opens`, the Opens of a file
    each cycle opens once, `cycles` is the number of cycles begun meanwhile,
    all of them, where `gaps` misses those whose snapshot came and went
    between two looks."""

    def __init__(self, dash, opens=None):
        self.dash = dash
        self.opens = opens
        self.healths = [dash.get_json("/api/health")]
        # Opens are taken before the first byte count and after each later
        # one, so that `cycles` counts every cycle that read in between but
        # the one already under way at the start.
        self.open_marks = [opens.take()] if opens else []
        self.read_marks = [dash.bytes_read()]
        self.cpu_marks = [dash.cpu_seconds()]
        self.seen_at = time.monotonic()
        self.longest = 0.0

    @property
    def cycles(self):
        return self.open_marks[-1] - self.open_marks[0]

    @property
    def gaps(self):
        times = [h["last_update_ms"] for h in self.healths]
        return [b - a for a, b in zip(times, times[1:])]

    @property
    def reads(self):
        return self.read_marks[-1] - self.read_marks[0]

    @property
    def cpu(self):
        return self.cpu_marks[-1] - self.cpu_marks[0]

    def poll(self, answers):
        dash = self.dash
        if dash.proc.poll() is not None:
            raise AssertionError("the dashboard ended with status %d" % dash.proc.returncode)
        now = time.monotonic()
        health = dash.get_json("/api/health")
        if answers is not None:
            answers.append(time.monotonic() - now)
        if health["last_update_ms"] != self.healths[-1]["last_update_ms"]:
            self.read_marks.append(dash.bytes_read())
            self.cpu_marks.append(dash.cpu_seconds())
            if self.opens:
                self.open_marks.append(self.opens.take())
            self.healths.append(health)
            self.longest = max(self.longest, now - self.seen_at)
            self.seen_at = now
        elif now - self.seen_at > CYCLE_LIMIT_S:
            raise AssertionError("no new snapshot in %.0f s after %d new ones"
                                 % (CYCLE_LIMIT_S, len(self.healths) - 1))


def watch_together(dashes, cycles, seconds=0.0, answers=None, opens=None):
    """Polls /api/health of every dashboard in `dashes` in turn until each has
    published `cycles` new snapshots and at least `seconds` have passed;
    returns a Watch for each. Fails when one goes CYCLE_LIMIT_S without a new
    snapshot, or ends. When `answers` is a list, the time each answer took,
    in s, is appended to it. `opens`, when given, holds an Opens for each
    dashboard, in the same order, that counts its cycles."""
    watches = [Watch(dash, o) for dash, o in zip(dashes, opens or [None] * len(dashes))]
    started = time.monotonic()
    while (any(len(w.healths) <= cycles for w in watches)
           or time.monotonic() - started < seconds):
        for w in watches:
            w.poll(answers)
        time.sleep(0.02)
    return watches


def watch_publications(dash, cycles, seconds=0.0, answers=None):
    """watch_together for the one dashboard `dash`: its Watch."""
    return watch_together([dash], cycles, seconds, answers)[0]


def sparse_file(path, size, head=b""):
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(size)


# -- the rows: each gets the test case and a fresh folder ---------------------

def foreign_host_on_loopback(test, d):
    log = os.path.join(d, "decisions.ndjson")
    write(log, b"".join(decision_line(i) for i in range(50)))
    dash = test.start_dashboard("--decision-log", log)
    port = dash.port
    refused = ["attacker.example", "attacker.example:%d" % port, "127.0.0.1.attacker.example",
               "localhost.attacker.example:%d" % port, "[::2]:%d" % port, "0.0.0.0:%d" % port,
               "127.0.0.1:%d@attacker.example" % port, "[::1]x", "::1", "localhost."]
    for host in refused:
        for path in ROUTES + ["/no/such/route"]:
            status, _, body, _ = get(port, path, host)
            test.assertEqual((status, body), (403, b""), (host, path))
    served = ["127.0.0.1:%d" % port, "127.0.0.1", "127.8.9.10:%d" % port, "localhost",
              "localhost:%d" % port, "LOCALHOST", "LocalHost:%d" % port, "[::1]:%d" % port,
              "[::1]", "[0:0:0:0:0:0:0:1]:%d" % port, "[::ffff:127.0.0.1]:%d" % port]
    for host in served:
        status, _, body, _ = get(port, "/api/decisions", host)
        test.assertEqual(status, 200, host)
        test.assertIn(b'"decision":"deny"', body, host)
        test.assertEqual(get(port, "/", host)[0], 200, host)
    # An HTTP/1.0 request without "Host" is served; so is one with an empty
    # "Host", which the HTTP library drops (no browser sends one).
    status, _, body, _ = raw_get(port, "/api/decisions", [], version="HTTP/1.0")
    test.assertEqual(status, 200)
    test.assertIn(b'"decision":"deny"', body)
    test.assertEqual(get(port, "/api/decisions", "")[0], 200)
    status, _, body, _ = get(port, "/api/decisions", "attacker.example")
    figure("foreign Host on 127.0.0.1", "GET /api/decisions: status %d, %d body bytes"
           % (status, len(body)))
    return dash


def foreign_host_on_any_address(test, d):
    log = os.path.join(d, "decisions.ndjson")
    write(log, decision_line(1))
    dash = test.start_dashboard("--decision-log", log, "--host", "0.0.0.0")
    # The user has chosen the network: no Host test.
    for host in ("attacker.example", "192.0.2.7:%d" % dash.port):
        status, _, body, _ = get(dash.port, "/api/decisions", host)
        test.assertEqual(status, 200, host)
        test.assertIn(b'"decision":"deny"', body, host)
    return dash


def loopback_names():
    """Host names that resolve to loopback addresses only, each with those
    addresses: "localhost"; this machine's own name when it does (127.0.0.1 or
    127.0.1.1 on a usual install); and "::1%1", ::1 with a scope, which no
    hosts file changes and which is no IPv6 literal, when IPv6 is there."""
    names = {}
    candidates = ["localhost", socket.gethostname()]
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        candidates.append("::1%1")
    except OSError:
        pass
    for name in candidates:
        try:
            found = socket.getaddrinfo(name, None, type=socket.SOCK_STREAM)
        except socket.gaierror:
            continue
        addresses = sorted({info[4][0] for info in found})
        if addresses and all(a.startswith("127.") or a == "::1" for a in addresses):
            names[name] = addresses
    return names


def foreign_host_on_loopback_names(test, d):
    log = os.path.join(d, "decisions.ndjson")
    write(log, decision_line(1))
    names = loopback_names()
    test.assertIn("localhost", names)
    dashboards = []
    for name, addresses in names.items():
        dash = test.start_dashboard("--decision-log", log, "--host", name, wait=False)
        # The bound address is one of those the name resolves to.
        dash.address = None
        deadline = time.monotonic() + 20
        while dash.address is None or not listens_on(dash.proc.pid, dash.port):
            test.assertIsNone(dash.proc.poll(), "the dashboard on %s ended" % name)
            test.assertLess(time.monotonic(), deadline, "no answer on %s" % name)
            for address in addresses:
                try:
                    get(dash.port, "/api/health", "localhost", address=address)
                    dash.address = address
                except OSError:
                    pass
            time.sleep(0.05)
        refused = [get(dash.port, path, "evil.example", address=dash.address)[0:3:2]
                   for path in ("/api/decisions", "/")]
        figure("--host %s, bound to %s" % (name, dash.address),
               "Host: evil.example: status %d" % refused[0][0])
        test.assertEqual(refused, [(403, b"")] * 2, name)
        status, _, body, _ = get(dash.port, "/api/decisions", "localhost:%d" % dash.port,
                                 address=dash.address)
        test.assertEqual(status, 200, name)
        test.assertIn(b'"decision":"deny"', body, name)
        dashboards.append(dash)
    return dashboards[0]


def many_byte_ranges(test, d):
    log = os.path.join(d, "decisions.ndjson")
    write(log, b"".join(decision_line(i) for i in range(5000)))
    dash = test.start_dashboard("--decision-log", log)
    port = dash.port
    path = "/api/decisions?limit=5000"
    status, _, document, _ = get(port, path)
    test.assertEqual(status, 200)
    test.assertGreater(len(document), 800000)
    # 2,700 ranges: about all that the 8 KiB header limit lets through.
    ranges = [("Range", "bytes=" + ",".join(["0-"] * 2700))]
    results = []

    def attack():
        results.append(get(port, path, extra=ranges))

    threads = [threading.Thread(target=attack) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for status, headers, body, total in results:
        test.assertIn(status, (200, 416))
        if status == 200:
            test.assertEqual(body, document)
        # Never more than the document and its headers.
        test.assertLessEqual(total, len(document) + 2048)
    figure("2,700 ranges of a %d-byte document" % len(document),
           "status %d, %d bytes answered" % (results[0][0], results[0][3]))
    # Two small ranges: the whole document once. The page is guarded too.
    status, _, body, _ = get(port, path, extra=[("Range", "bytes=0-9,20-29")])
    test.assertEqual((status, body), (200, document))
    status, _, body, total = get(port, "/", extra=ranges)
    test.assertIn(status, (200, 416))
    test.assertLess(total, 2 * MIB)
    # One range is served as before: 206 and its bytes.
    status, headers, body, _ = get(port, path, extra=[("Range", "bytes=0-9")])
    test.assertEqual((status, body), (206, document[:10]))
    test.assertEqual(headers.get("content-range"), "bytes 0-9/%d" % len(document))
    return dash


def swapped_paths(test, d):
    # Every file input and a history file, each swapped in turn, as fast as
    # the machine allows, between its real content and, every other time, a
    # FIFO or a link to /dev/zero, for 10 s: a reader that sizes the path and
    # then opens it meets the swap between the two.
    history = os.path.join(d, "history")
    os.mkdir(history)
    good = {
        "decisions.ndjson": decision_line(1),
        "dead_letter.ndjson": b'{"code":"E1","message":"m"}\n',
        "results.jsonl": GOOD_RESULT,
        "rules.yaml": VALID_RULES,
        "candidate.yaml": VALID_RULES + b"  - id: b\n",
        "history/h.yaml": VALID_RULES,
    }
    paths = {name: os.path.join(d, name) for name in good}
    for name, content in good.items():
        write(paths[name], content)
    dash = test.start_dashboard(
        "--decision-log", paths["decisions.ndjson"],
        "--dead-letter-log", paths["dead_letter.ndjson"],
        "--results-jsonl", paths["results.jsonl"], "--rules", paths["rules.yaml"],
        "--candidate-rules", paths["candidate.yaml"], "--rules-history-dir", history)

    stop = threading.Event()
    swaps = [0]

    def racer():
        spare = os.path.join(d, "spare")
        for n in range(1 << 62):
            if stop.is_set():
                break
            kind = ("regular", "fifo", "regular", "zero")[n % 4]
            for name, path in paths.items():
                try:
                    os.unlink(spare)
                except FileNotFoundError:
                    pass
                if kind == "fifo":
                    os.mkfifo(spare)
                elif kind == "zero":
                    os.symlink("/dev/zero", spare)
                else:
                    write(spare, good[name])
                os.rename(spare, path)
                swaps[0] += 1

    thread = threading.Thread(target=racer)
    thread.start()
    try:
        # New snapshots all through the race: a FIFO opened for reading would
        # block the cycle for ever.
        watch = watch_publications(dash, cycles=10, seconds=10.0)
    finally:
        stop.set()
        thread.join()
    figure("paths swapped for FIFOs and /dev/zero for 10 s",
           "%d swaps, %d snapshots, longest wait for a new one %.2f s, %.0f KiB read in all"
           % (swaps[0], len(watch.gaps), watch.longest, watch.reads / KIB))
    # Only the small files are read: neither a FIFO nor /dev/zero, which
    # would give a window or a cap of bytes per cycle.
    test.assertLessEqual(watch.reads, (len(watch.gaps) + 1) * SMALL_CYCLE_READ_BYTES)
    # Put back (replaced, never written into: a FIFO would block the write),
    # every input reads again.
    spare = os.path.join(d, "spare")
    for name, content in good.items():
        write(spare, content)
        os.rename(spare, paths[name])
    dash.wait_for(lambda h: all(s["active"] for s in h["sources"] if s["name"] != "metrics_url"))
    return dash


def huge_sparse_rules(test, d):
    endpoint = test.endpoint("good")
    log = os.path.join(d, "decisions.ndjson")
    write(log, decision_line(1))
    rules = os.path.join(d, "rules.yaml")
    sparse_file(rules, 10 * GIB, VALID_RULES)
    candidate = os.path.join(d, "candidate.yaml")
    sparse_file(candidate, 10 * GIB, VALID_RULES)
    history = os.path.join(d, "history")
    os.mkdir(history)
    sparse_file(os.path.join(history, "huge.yaml"), 10 * GIB, VALID_RULES)
    write(os.path.join(history, "small.yaml"), VALID_RULES)
    dash = test.start_dashboard("--decision-log", log, "--metrics-url", endpoint.url,
                                "--rules", rules, "--candidate-rules", candidate,
                                "--rules-history-dir", history)
    health = dash.health()
    test.assertEqual((health["ruleset"]["active"], health["ruleset"]["last_error"],
                      health["ruleset"]["bytes"]), (False, "rules file too large", 10 * GIB))
    test.assertTrue(health["decision_log"]["active"] and health["metrics_url"]["active"], health)
    doc = dash.get_json("/api/ruleset")
    test.assertEqual((doc["active_error"], doc["candidate_error"]),
                     ("rules file too large", "rules file too large"))
    test.assertEqual((doc["active_yaml"], doc["candidate_yaml"], doc["diff_rows"]), ("", "", []))
    errors = {os.path.basename(v["path"]): (v["valid"], v["error"]) for v in doc["versions"]}
    test.assertEqual(errors, {"huge.yaml": (False, "rules file too large"), "small.yaml": (True, "")})
    t0 = time.monotonic()
    dash.get_json("/api/health")
    took = time.monotonic() - t0
    test.assertLess(took, 0.5)
    figure("10 GiB sparse rules, candidate and history files",
           "\"rules file too large\", /api/health in %.3f s" % took)
    return dash


def huge_results_without_feed(test, d):
    log = os.path.join(d, "decisions.ndjson")
    write(log, decision_line(1))
    results = os.path.join(d, "results.jsonl")
    write(results, GOOD_RESULT)
    dash = test.start_dashboard("--decision-log", log, "--results-jsonl", results)
    test.assertEqual(len(dash.get_json("/api/benchmarks")["rows"]), 1)
    # 1 GiB of one line: a format key, then NUL bytes and never a line feed.
    swapped = os.path.join(d, "swapped")
    sparse_file(swapped, GIB, b'{"format":"x",')
    os.rename(swapped, results)
    health = dash.wait_for(lambda h: source(h, "results_jsonl")["last_error"] != "")
    results_status = source(health, "results_jsonl")
    test.assertEqual((results_status["active"], results_status["last_error"]),
                     (False, "results JSONL too large"))
    test.assertTrue(source(health, "decision_log")["active"])
    # The last good rows stay on show; every cycle stays short.
    test.assertEqual([r["format"] for r in dash.get_json("/api/benchmarks")["rows"]], ["json"])
    # The file is refused by its size, and never read: every cycle stays small.
    watch = watch_publications(dash, cycles=5)
    figure("1 GiB results file without a line feed",
           "\"results JSONL too large\", publications %d ms apart at most, %.0f KiB read "
           "in %d cycles" % (max(watch.gaps), watch.reads / KIB, len(watch.gaps)))
    test.assertLessEqual(watch.reads, (len(watch.gaps) + 1) * SMALL_CYCLE_READ_BYTES)
    return dash


def endless_files_sized_zero(test, d):
    # The page map is a regular file sized 0 whose reads give 256 GiB (NUL
    # bytes here, no line feed), as every input.
    pagemap = "/proc/self/pagemap"
    dash = test.start_dashboard("--decision-log", pagemap, "--dead-letter-log", pagemap,
                                "--results-jsonl", pagemap, "--rules", pagemap)
    health = dash.health()
    for name in ("decision_log", "dead_letter_log"):
        test.assertEqual((health[name]["active"], health[name]["bytes"], health[name]["last_error"]),
                         (True, 0, ""), name)
    test.assertEqual((health["results_jsonl"]["active"], health["results_jsonl"]["last_error"]),
                     (False, "results JSONL too large"))
    test.assertEqual((health["ruleset"]["active"], health["ruleset"]["last_error"]),
                     (False, "rules file too large"))
    if not SANITIZED:
        # Each window, as read up to one chunk past its end, is one line
        # without a line feed: one row of defaults. (A sanitizer build maps
        # its shadow memory low, which the page map shows as entries there.)
        decisions = dash.get_json("/api/decisions")["rows"]
        test.assertEqual([(r["ts_ms"], r["decision"]) for r in decisions], [(0, "")])
        test.assertEqual([r["row_index"] for r in dash.get_json("/api/errors")["rows"]], [-1])
    # Each cycle reads the two log windows and the two caps, each with at most
    # one chunk past its end, of the 256 GiB that the reads would give.
    most = (16 * MIB + 256 * KIB) + (8 * MIB + 256 * KIB) + 2 * (64 * MIB + 64 * KIB)
    watch = watch_publications(dash, cycles=3)
    per_cycle = watch.reads / len(watch.gaps)
    figure("/proc/self/pagemap as all four file inputs",
           "logs active, publications %d ms apart at most, %.1f MiB read per cycle, peak "
           "resident %.0f MiB" % (max(watch.gaps), per_cycle / MIB, dash.peak_rss_mib()))
    test.assertLessEqual(watch.reads, (len(watch.gaps) + 1) * (most + SMALL_CYCLE_READ_BYTES))
    return dash


def failing_reads(test, d):
    # Every file input is a link, first to a good file, then swapped for one
    # to /proc/self/mem: a regular file sized 0 whose first read fails with
    # EIO, as a failing disk or network file system would.
    good = {
        "decisions.ndjson": decision_line(1) + decision_line(2),
        "dead_letter.ndjson": b'{"code":"E1","message":"m"}\n',
        "results.jsonl": GOOD_RESULT,
        "rules.yaml": VALID_RULES,
    }
    links = {}
    for name, content in good.items():
        write(os.path.join(d, name + ".good"), content)
        links[name] = os.path.join(d, name)
        os.symlink(os.path.join(d, name + ".good"), links[name])
    dash = test.start_dashboard(
        "--decision-log", links["decisions.ndjson"],
        "--dead-letter-log", links["dead_letter.ndjson"],
        "--results-jsonl", links["results.jsonl"], "--rules", links["rules.yaml"])
    test.assertTrue(all(s["active"] for n, s in dash.health().items() if n != "metrics_url"))

    def rows():
        return ([r["batch_row"] for r in dash.get_json("/api/decisions")["rows"]],
                [r["code"] for r in dash.get_json("/api/errors")["rows"]],
                [r["format"] for r in dash.get_json("/api/benchmarks")["rows"]])

    good_rows = rows()
    test.assertEqual(good_rows, ([1, 2], ["E1"], ["json"]))
    for link in links.values():
        os.symlink("/proc/self/mem", link + ".spare")
        os.rename(link + ".spare", link)
    want = {"decision_log": UNREADABLE, "dead_letter_log": UNREADABLE,
            "results_jsonl": "failed to open results JSONL", "ruleset": "failed to open rules file"}
    dash.wait_for(lambda h: all(source(h, n)["last_error"] == e for n, e in want.items()))
    time.sleep(3 * POLL_MS / 1000.0)  # a few more cycles of it
    health = dash.health()
    for name, error in want.items():
        test.assertEqual((health[name]["active"], health[name]["last_error"]), (False, error), name)
    # The rows of the last good reads stay on show.
    test.assertEqual(rows(), good_rows)
    figure("inputs swapped for /proc/self/mem (EIO)",
           "; ".join("%s \"%s\"" % (n, health[n]["last_error"]) for n in want)
           + "; rows of the good reads kept")
    return dash


def large_history_folder(test, d):
    # 3,000 history files of 250 KB, a minute apart (sparse: a valid head,
    # then NUL bytes to read), and a folder holding only the 200 newest. Each
    # dashboard has a rules file of its own, whose opens count its cycles.
    folders = {"all": os.path.join(d, "all"), "newest": os.path.join(d, "newest")}
    rules = {key: os.path.join(d, "rules_%s.yaml" % key) for key in folders}
    for key, folder in folders.items():
        os.mkdir(folder)
        write(rules[key], VALID_RULES)
    for v in range(3000):
        for key in ("all", "newest") if v >= 2800 else ("all",):
            path = os.path.join(folders[key], "rules_v%04d.yaml" % v)
            sparse_file(path, 250 * 1000, VALID_RULES)
            os.utime(path, (1765000000 + 60 * v,) * 2)
    dashes = {key: test.start_dashboard("--rules", rules[key], "--rules-history-dir", folder,
                                        poll_ms=1)
              for key, folder in folders.items()}

    def listed(dash):
        return [(os.path.basename(v["path"]), v["modified_ms"], v["valid"], v["rule_count"])
                for v in dash.get_json("/api/ruleset")["versions"]]

    test.assertEqual(listed(dashes["all"]), listed(dashes["newest"]))
    test.assertEqual([v[0] for v in listed(dashes["all"])],
                     ["rules_v%04d.yaml" % v for v in range(2999, 2799, -1)])
    # Both are watched at once, for five snapshots each, so that both cycles
    # meet the same load; the polling thread sleeps 50 ms after each. Their
    # cycles are counted as they begin: beside the whole suite the test once
    # saw 10 snapshots of 14 cycles, so the snapshots seen cannot count them.
    opens = [Opens(rules[key]) for key in dashes]
    try:
        watches = dict(zip(dashes, watch_together(list(dashes.values()), cycles=5,
                                                  opens=opens)))
    finally:
        for o in opens:
            o.close()
    for key, w in watches.items():
        # Of the snapshots seen, only the first can come from a cycle that
        # began before the count did.
        test.assertGreaterEqual(w.cycles, len(w.gaps) - 1, key)
    median = {key: sorted(w.gaps)[len(w.gaps) // 2] for key, w in watches.items()}
    per_cycle = {key: w.reads / w.cycles for key, w in watches.items()}
    cpu_ms = {key: 1000.0 * w.cpu / w.cycles for key, w in watches.items()}
    figure("3,000 history files of 250 KB against the 200 newest alone",
           "median publications %d ms against %d ms apart, %.0f ms against %.0f ms CPU and "
           "%.1f MB against %.1f MB read per cycle, %d and %d cycles for %d and %d snapshots "
           "seen" % (median["all"], median["newest"], cpu_ms["all"], cpu_ms["newest"],
                     per_cycle["all"] / 1e6, per_cycle["newest"] / 1e6, watches["all"].cycles,
                     watches["newest"].cycles, len(watches["all"].gaps),
                     len(watches["newest"].gaps)))
    # What the cycle costs, not how long a busy machine keeps it waiting:
    # listing 2,800 more files adds their size and time queries, little
    # beside reading the 200 (the CPU time is counted in 10 ms ticks).
    test.assertLessEqual(cpu_ms["all"], 3 * cpu_ms["newest"] + 30)
    # Of the 3,000 files only the 200 listed are read, each whole.
    most = 200 * 250 * 1000 + SMALL_CYCLE_READ_BYTES
    for key, w in watches.items():
        test.assertLessEqual(w.reads, (w.cycles + 1) * most, key)
    return dashes["all"]


def metrics_bombs(test, d):
    endpoint = test.endpoint("good")
    log = os.path.join(d, "decisions.ndjson")
    write(log, decision_line(1))
    dash = test.start_dashboard("--decision-log", log, "--metrics-url", endpoint.url)
    dash.wait_for(lambda doc: doc["metrics"] != [], path="/api/metrics")
    # A Brotli body arrives in a few kilobytes and is decoded to the cap from
    # the bytes in hand, however slow the machine. A plain body must arrive:
    # its cap comes after 64 MiB taken, which on a slow, busy machine can take
    # longer than the 0.9 s budget (the pages of 64 MiB alone took up to 1.3 s
    # to touch here), and the budget then ends the scrape first.
    for mode, what, awaited in (
            ("bomb512", "%d-byte Brotli body of 512 MiB" % len(endpoint.bomb(512)), [TOO_LARGE]),
            ("bomb4096", "%d-byte Brotli body of 4 GiB" % len(endpoint.bomb(4096)), [TOO_LARGE]),
            ("flood", "plain body of 1 GiB", [TOO_LARGE, UNAVAILABLE])):
        endpoint.mode = mode
        # The samples of the last good scrape stay on show, next to the error.
        doc = dash.wait_for(lambda m: m["last_error"] in awaited, path="/api/metrics", timeout=60)
        test.assertIn("good_sample", [m["name"] for m in doc["metrics"]])
        # A few more cycles of it: each one fails, at the cap or cut off (also
        # when the endpoint, busy itself, is late with its reply).
        watch = watch_publications(dash, cycles=4)
        errors = metrics_failed_in_every_cycle(test, watch, (TOO_LARGE, UNAVAILABLE))
        figure(what, "%d of %d cycles \"%s\", the others \"%s\", peak resident %.0f MiB"
               % (errors.count(TOO_LARGE), len(errors), TOO_LARGE, UNAVAILABLE,
                  dash.peak_rss_mib()))
        endpoint.mode = "good"
        dash.wait_for(lambda h: source(h, "metrics_url")["active"])
    return dash


def tiny_samples(test, d):
    endpoint = test.endpoint("good")
    log = os.path.join(d, "decisions.ndjson")
    write(log, decision_line(1))
    dash = test.start_dashboard("--decision-log", log, "--metrics-url", endpoint.url,
                                as_limit_mib=TINY_SAMPLES_AS_LIMIT_MIB)
    dash.wait_for(lambda doc: doc["metrics"] != [], path="/api/metrics")
    for mode, what in (("tiny_br", "%d-byte Brotli body of 4.2 million samples (16 MiB)"
                        % len(endpoint.tiny_samples("br"))),
                       ("tiny_plain", "plain 11 MB body of 500,000 samples")):
        endpoint.mode = mode
        # The samples of the last good scrape stay on show, next to the error.
        doc = dash.wait_for(lambda m: m["last_error"] == TOO_MANY_SAMPLES, path="/api/metrics",
                            timeout=60)
        test.assertEqual([m["name"] for m in doc["metrics"]],
                         ["tallowmere_records_evaluated_total", "good_sample"])
        # A few more cycles of it: each one fails, with the message or cut off
        # when the endpoint, busy itself, is late with its reply; the samples
        # are never taken.
        answers = []
        watch = watch_publications(dash, cycles=3, answers=answers)
        errors = metrics_failed_in_every_cycle(test, watch, (TOO_MANY_SAMPLES, UNAVAILABLE))
        peak = dash.peak_rss_mib() if not SANITIZED else 0.0
        median = sorted(answers)[len(answers) // 2]
        figure(what, "%d of %d cycles \"%s\", peak resident %.0f MiB, /api/health in %.3f s "
               "at most and %.3f s in the median, a new snapshot every %.2f s at most"
               % (errors.count(TOO_MANY_SAMPLES), len(errors), TOO_MANY_SAMPLES, peak,
                  max(answers), median, watch.longest))
        # The published snapshot holds only the last good samples (the names
        # above), so that requests stay as cheap as before. The median, since
        # on a busy machine one answer or another waits beside the scrape's
        # parse (up to 1.08 s on two shared cores).
        test.assertLess(median, 0.25)
        if not SANITIZED:
            test.assertLess(peak, TINY_SAMPLES_RSS_BOUND_MIB)
        endpoint.mode = "good"
        dash.wait_for(lambda h: source(h, "metrics_url")["active"])
    return dash


def trickling_endpoint(mode):
    def row(test, d):
        endpoint = test.endpoint(mode)
        log = os.path.join(d, "decisions.ndjson")
        write(log, decision_line(1))
        started = time.monotonic()
        dash = test.start_dashboard("--decision-log", log, "--metrics-url", endpoint.url,
                                    wait=False)
        # The first refresh runs before the server listens, and the reply
        # would trickle for hours: an answer at all shows the budget ended it.
        dash.wait_ready(timeout=60)
        ready = time.monotonic() - started
        health = dash.health()
        test.assertEqual(health["metrics_url"]["last_error"], UNAVAILABLE)
        test.assertTrue(health["decision_log"]["active"])
        # Every cycle ends, each with the scrape cut off. (One may end at the
        # 500 ms read timeout instead of the budget, when the endpoint, busy
        # itself, is late with its first byte.)
        watch = watch_publications(dash, cycles=4)
        figure("endpoint %s" % mode, "/api/health after %.2f s, cycles of %s ms"
               % (ready, "/".join(str(g) for g in watch.gaps[:6])))
        for health in watch.healths:
            test.assertEqual(source(health, "metrics_url")["last_error"], UNAVAILABLE)
        return dash
    return row


ROWS = [
    # (attack, row)
    ("a foreign Host on a loopback listener is refused, loopback forms served",
     foreign_host_on_loopback),
    ("a foreign Host on 0.0.0.0 is served", foreign_host_on_any_address),
    ("a foreign Host on a host name that resolves to loopback is refused",
     foreign_host_on_loopback_names),
    ("2,700 byte ranges get the document once", many_byte_ranges),
    ("paths swapped for FIFOs and /dev/zero under the refresh", swapped_paths),
    ("10 GiB sparse rules files", huge_sparse_rules),
    ("a 1 GiB results file without a line feed", huge_results_without_feed),
    ("/proc/self/pagemap, sized 0 and read for ever, as every file input",
     endless_files_sized_zero),
    ("inputs whose reads fail with EIO after a good read", failing_reads),
    ("a history folder of 3,000 versions", large_history_folder),
    ("Brotli bombs and a 1 GiB metrics body", metrics_bombs),
    ("metrics bodies of millions of tiny samples", tiny_samples),
    ("an endpoint that trickles its headers", trickling_endpoint("trickle_headers")),
    ("an endpoint that trickles its body", trickling_endpoint("trickle_body")),
    ("an endpoint that trickles a body without length", trickling_endpoint("trickle_unsized")),
]


class Attacks(unittest.TestCase):
    def test_each_attack_is_contained_and_the_dashboard_keeps_serving(self):
        for what, row in ROWS:
            with self.subTest(what):
                self.run_row(row)

    def start_dashboard(self, *args, wait=True, poll_ms=POLL_MS, as_limit_mib=AS_LIMIT_MIB):
        dash = LimitedDashboard(*args, poll_ms=poll_ms, as_limit_mib=as_limit_mib)
        self.dashboards.append(dash)
        dash.start(wait=wait)
        return dash

    def endpoint(self, mode):
        endpoint = Endpoint(mode)
        self.endpoints.append(endpoint)
        return endpoint

    def run_row(self, row):
        self.dashboards = []
        self.endpoints = []
        try:
            dash = row(self, temp_dir(self))
            self.assertIsNone(dash.proc.poll(), "the dashboard ended")
            for path in ROUTES:
                status, _, _, _ = get(dash.port, path, "127.0.0.1:%d" % dash.port,
                                      address=dash.address)
                self.assertEqual(status, 204 if path == "/favicon.ico" else 200, path)
            if not SANITIZED:
                self.assertEqual(dash.address_limit(), str(dash.as_limit_mib * MIB))
                self.assertLess(dash.peak_rss_mib(), RSS_BOUND_MIB)
            assert_ends_clean(self, dash)
        finally:
            for dash in self.dashboards:
                dash.stop()
            for endpoint in self.endpoints:
                endpoint.stop()


if __name__ == "__main__":
    unittest.main()
