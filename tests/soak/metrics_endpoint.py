"""A loopback metrics endpoint whose failure mode can be switched at run time.

Modes:
    "up"       status 200 with the engine's metrics in the Prometheus text
               format, written by Debian's prometheus_client; the counters
               move on with every scrape
    "503"      status 503 with an empty body
    "garbage"  status 200 with one fixed body of random bytes (control bytes,
               NUL, braces, quotes, invalid UTF-8), new at every switch
    "hang"     the connection is accepted and the request read, but no reply
               ever comes; the socket is closed only at the next switch
    "refused"  the port is held bound but not listening, so a connection
               attempt is refused

    endpoint = MetricsEndpoint().start()
    endpoint.url                 # "http://127.0.0.1:PORT/metrics"
    endpoint.set_mode("hang")
    endpoint.garbage             # the body served in "garbage" mode
    endpoint.stop()
"""
import random
import select
import socket
import threading
import time

from prometheus_client import CollectorRegistry, Counter, Gauge, Histogram, generate_latest

MODES = ("up", "503", "garbage", "hang", "refused")
RULE_IDS = ("r_high_amount", "r_new_device", "r_velocity")


def _socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    return s


def _bound(port):
    """A socket bound to `port`. A closed listener stays listening while the
    accept thread's select() still holds it, so the bind is retried briefly."""
    for _ in range(100):
        s = _socket()
        try:
            s.bind(("127.0.0.1", port))
            return s
        except OSError:
            s.close()
            time.sleep(0.01)
    raise OSError(f"port {port} stays in use")


class EngineMetrics:
    """The engine's metrics in a registry of their own, moving on per scrape."""

    def __init__(self):
        self.registry = CollectorRegistry()
        r = self.registry
        self.evaluated = Counter("tallowmere_records_evaluated", "Records evaluated.", registry=r)
        self.matched = Counter("tallowmere_records_matched", "Records matched.", registry=r)
        self.batches = Counter("tallowmere_batches_evaluated", "Batches.", registry=r)
        self.skipped = Counter("tallowmere_records_skipped", "Records skipped.", registry=r)
        self.latencies = [Histogram(f"tallowmere_batch_{h}_latency_us", f"{h} latency.",
                                    buckets=(100, 1000, 10000, 100000), registry=r)
                          for h in ("total", "evaluation", "transpose")]
        self.fired = Counter("tallowmere_rule_fired", "Rule fires.", ["rule_id"], registry=r)
        self.rate = Gauge("tallowmere_rule_fire_rate", "Rule fire rate.", ["rule_id"], registry=r)
        self.rng = random.Random(7)

    def scrape(self):
        self.evaluated.inc(1000)
        self.matched.inc(250)
        self.batches.inc(10)
        self.skipped.inc(self.rng.randint(0, 3))
        for h in self.latencies:
            h.observe(self.rng.uniform(50, 50000))
        for rule in RULE_IDS:
            self.fired.labels(rule_id=rule).inc(self.rng.randint(0, 20))
            self.rate.labels(rule_id=rule).set(self.rng.random())
        return generate_latest(self.registry)


def garbage_body(rng):
    """Random bytes mixed with fragments of the text format."""
    pieces = [b'm{a="', b"}", b"{", b'"', b"\\", b"\n", b"\r\n", b" ", b"\t", b"\x00", b"\xff",
              b"\xc3(", b"1e999", b"NaN", b" -Inf", b",,,", b"=", b"# HELP ", b"tallowmere_"]
    out = bytearray()
    for _ in range(rng.randint(0, 4000)):
        if rng.random() < 0.5:
            out += rng.choice(pieces)
        else:
            out += bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
    return bytes(out)


class MetricsEndpoint:
    def __init__(self, seed=1):
        self.lock = threading.Lock()
        self.mode = "up"
        self.rng = random.Random(seed)
        self.garbage = garbage_body(self.rng)
        self.metrics = EngineMetrics()
        self.listener = None
        self.placeholder = None
        self.held = []       # connections of "hang" mode
        self.halt = threading.Event()
        self.thread = None
        self.port = None
        self.url = None

    def start(self):
        self.listener = _socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}/metrics"
        self.thread = threading.Thread(target=self._accept_loop, daemon=True)
        self.thread.start()
        return self

    def stop(self):
        self.halt.set()
        if self.thread:
            self.thread.join(timeout=10)
        with self.lock:
            self._release_held()
            for s in (self.listener, self.placeholder):
                if s:
                    s.close()
            self.listener = self.placeholder = None

    def set_mode(self, mode):
        assert mode in MODES, mode
        with self.lock:
            self._release_held()
            if mode == "garbage":
                self.garbage = garbage_body(self.rng)
            if mode == "refused" and self.listener:
                self.listener.close()
                self.listener = None
                self.placeholder = _bound(self.port)
            elif mode != "refused" and self.placeholder:
                self.placeholder.close()
                self.placeholder = None
                self.listener = _bound(self.port)
                self.listener.listen(64)
            self.mode = mode

    def _release_held(self):
        for conn in self.held:
            conn.close()
        self.held = []

    def _accept_loop(self):
        while not self.halt.is_set():
            with self.lock:
                listener = self.listener
            if listener is None:
                self.halt.wait(0.02)
                continue
            try:
                ready, _, _ = select.select([listener], [], [], 0.05)
                if not ready:
                    continue
                conn, _ = listener.accept()
            except (OSError, ValueError):
                continue  # the listener was closed by a switch to "refused"
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        conn.settimeout(5)
        request = b""
        try:
            while b"\r\n\r\n" not in request:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                request += chunk
        except OSError:
            conn.close()
            return
        with self.lock:
            mode = self.mode
            if mode == "hang":
                self.held.append(conn)
                return
            if mode == "up":
                status, body = "200 OK", self.metrics.scrape()
            elif mode == "garbage":
                status, body = "200 OK", self.garbage
            else:
                status, body = "503 Service Unavailable", b""
        head = (f"HTTP/1.1 {status}\r\nContent-Type: text/plain; version=0.0.4\r\n"
                f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
        try:
            conn.sendall(head + body)
        except OSError:
            pass
        finally:
            conn.close()
