"""Runs the real dashboard binary on a free loopback port for a test.

Every helper here talks to loopback only and cleans up what it starts.
"""
import http.client
import json
import os
import select
import socket
import subprocess
import tempfile
import time

BINARY = os.environ.get("DASHBOARD_BIN", "")

# The ten GET routes of the dashboard.
ROUTES = ["/", "/favicon.ico", "/api/health", "/api/summary", "/api/metrics", "/api/decisions",
          "/api/rules", "/api/errors", "/api/benchmarks", "/api/ruleset"]

# The input names of the health document, in its order.
INPUT_NAMES = ["dead_letter_log", "decision_log", "metrics_url", "results_jsonl", "ruleset"]

# What the sanitizers' reports on standard error begin with.
SANITIZER_MARKERS = (b"AddressSanitizer", b"LeakSanitizer", b"ThreadSanitizer", b"runtime error")


def sanitizer_marker(err):
    """The first sanitizer marker in `err` (bytes of standard error), or None."""
    return next((m for m in SANITIZER_MARKERS if m in err), None)


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on right now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listens_on(pid, port):
    """Whether process `pid` holds a socket listening on TCP `port` (IPv4 or
    IPv6). Between free_port() and the dashboard's bind another test's server
    may take the port; an answer on it then comes from that server."""
    sockets = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            # local address "ADDR:PORT" in hex, state 0A is LISTEN, then the inode.
            if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                sockets.add("socket:[%s]" % fields[9])
    fd_dir = "/proc/%d/fd" % pid
    try:
        fds = os.listdir(fd_dir)
    except OSError:
        return False
    for fd in fds:
        try:
            if os.readlink(os.path.join(fd_dir, fd)) in sockets:
                return True
        except OSError:
            pass
    return False


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # dict with lower-case names
        self.body = body        # bytes as sent

    def json(self):
        return json.loads(self.body.decode("utf-8", errors="replace"))


def http_get(port, path, headers=None, timeout=10.0):
    """One GET on a new connection; the body is returned as sent (not decoded)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request("GET", path, headers=headers or {})
        resp = conn.getresponse()
        body = resp.read()
        return Response(resp.status, {k.lower(): v for k, v in resp.getheaders()}, body)
    finally:
        conn.close()


def end_process(proc, timeout=10.0):
    """Terminates `proc` when it still runs and waits for it to end, killing
    it when it has not ended after `timeout` seconds."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class KeptConnection:
    """GETs to 127.0.0.1:`port` over one connection, kept from request to
    request unless `keep_alive` is false or the server closes it, and opened
    again when needed."""

    def __init__(self, port, keep_alive=True, timeout=30.0):
        self.port = port
        self.keep_alive = keep_alive
        self.timeout = timeout
        self.conn = None

    def get(self, path, headers=None):
        """One GET; returns (response, body bytes as sent). When the exchange
        fails, closes the connection and raises OSError or
        http.client.HTTPException."""
        try:
            if self.conn is None:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port,
                                                       timeout=self.timeout)
            self.conn.request("GET", path, headers=headers or {})
            resp = self.conn.getresponse()
            body = resp.read()
        except (OSError, http.client.HTTPException):
            self.close()
            raise
        if not self.keep_alive or resp.getheader("Connection", "").lower() == "close":
            self.close()
        return resp, body

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None


class Dashboard:
    """The dashboard process, started with `args` on a free port."""

    def __init__(self, *args, poll_ms=100, port=None, program=BINARY, cwd=None):
        self.chosen_port = port is None
        self.port = port or free_port()
        self.args = [program, "--port", str(self.port), "--poll-ms", str(poll_ms), *args]
        self.cwd = cwd
        self.proc = None

    def start(self, wait=True):
        self.proc = subprocess.Popen(self.args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     cwd=self.cwd)
        if wait:
            self.wait_ready()
        return self

    def wait_ready(self, timeout=30.0):
        """Waits until this process answers on its port, for at most `timeout`
        seconds in all; an answer that is slow to come is waited for within
        that time. When the free port it was given was taken by another
        server before it could bind, it is started again on another one."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                out, err = self.proc.communicate()
                if self.chosen_port and b"failed to bind" in err:
                    self.port = free_port()
                    self.args[self.args.index("--port") + 1] = str(self.port)
                    self.start(wait=False)
                    continue
                raise AssertionError(f"dashboard exited with {self.proc.returncode}: {err.decode()}")
            try:
                # Until the server listens the connection is refused at once.
                # Once it listens, a document may take long on a busy machine
                # (0.3-0.7 s for the health document beside 10 MiB rules
                # files on two busy cores, as every request copies the whole
                # snapshot), so the answer is waited for.
                left = max(1.0, deadline - time.monotonic())
                if (http_get(self.port, "/api/health", timeout=left).status == 200
                        and listens_on(self.proc.pid, self.port)):
                    return
            except OSError:
                pass
            time.sleep(0.05)
        raise AssertionError("dashboard did not answer in time")

    def get(self, path, headers=None):
        return http_get(self.port, path, headers)

    def get_json(self, path):
        resp = self.get(path)
        assert resp.status == 200, (path, resp.status)
        assert resp.headers.get("content-type") == "application/json", resp.headers
        return resp.json()

    def health(self):
        return {s["name"]: s for s in self.get_json("/api/health")["sources"]}

    def wait_for(self, predicate, timeout=30.0, path="/api/health"):
        """Polls `path` until predicate(document) holds, for at most `timeout`
        seconds (generous: a poll cycle may take seconds on a busy machine);
        returns that document."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = self.get_json(path)
            if predicate(last):
                return last
            time.sleep(0.05)
        raise AssertionError(f"condition not reached on {path}; last document: {last}")

    def end(self, timeout=30.0):
        """Terminates the process (kills it when it has not ended after
        `timeout` seconds) and returns all it wrote on standard error."""
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            _, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            _, err = self.proc.communicate()
        return err

    def stop(self):
        if self.proc:
            end_process(self.proc)
            self.proc.stdout.close()
            self.proc.stderr.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def assert_ends_clean(test, dash):
    """`dash` still runs, and once terminated it has written no sanitizer
    report on standard error."""
    test.assertIsNone(dash.proc.poll(), "the dashboard ended")
    err = dash.end()
    test.assertIsNone(sanitizer_marker(err), err.decode(errors="replace")[-4000:])


def run_cli(*args, timeout=20.0):
    """Runs the binary to completion; returns (status, stdout bytes, stderr bytes)."""
    proc = subprocess.run([BINARY, *args], capture_output=True, timeout=timeout)
    return proc.returncode, proc.stdout, proc.stderr


def temp_dir(test):
    """A temporary folder removed when `test` (a unittest.TestCase) ends."""
    d = tempfile.TemporaryDirectory(prefix="tallowmere-e2e-")
    test.addCleanup(d.cleanup)
    return d.name


def class_temp_dir(cls):
    """A temporary folder removed after the tests of `cls`, a
    unittest.TestCase class (to be called from its setUpClass)."""
    d = tempfile.TemporaryDirectory(prefix="tallowmere-e2e-")
    cls.addClassCleanup(d.cleanup)
    return d.name


def started_for_class(cls, part):
    """Starts `part` (a Dashboard or an Exporter) for the tests of `cls` and
    stops it after them, also when starting it fails; returns it."""
    cls.addClassCleanup(part.stop)
    return part.start()


def write(path, data, mode="wb"):
    if isinstance(data, str):
        data = data.encode()
    with open(path, mode) as f:
        f.write(data)


def read_until_lines(pipe, count, timeout):
    """What `pipe` delivers until it holds `count` lines, or until `timeout`
    seconds have passed or it closes."""
    data = b""
    deadline = time.monotonic() + timeout
    while data.count(b"\n") < count:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([pipe], [], [], left)[0]:
            break
        chunk = os.read(pipe.fileno(), 4096)
        if not chunk:
            break
        data += chunk
    return data
