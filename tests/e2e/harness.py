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


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on right now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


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


class Dashboard:
    """The dashboard process, started with `args` on a free port."""

    def __init__(self, *args, poll_ms=100, port=None, program=BINARY, cwd=None):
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

    def wait_ready(self, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                out, err = self.proc.communicate()
                raise AssertionError(f"dashboard exited with {self.proc.returncode}: {err.decode()}")
            try:
                if http_get(self.port, "/api/health", timeout=1.0).status == 200:
                    return
            except OSError:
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

    def wait_for(self, predicate, timeout=10.0, path="/api/health"):
        """Polls `path` until predicate(document) holds; returns that document."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = self.get_json(path)
            if predicate(last):
                return last
            time.sleep(0.05)
        raise AssertionError(f"condition not reached on {path}; last document: {last}")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.proc.stdout.close()
            self.proc.stderr.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def run_cli(*args, timeout=20.0):
    """Runs the binary to completion; returns (status, stdout bytes, stderr bytes)."""
    proc = subprocess.run([BINARY, *args], capture_output=True, timeout=timeout)
    return proc.returncode, proc.stdout, proc.stderr


def temp_dir(test):
    """A temporary folder removed when `test` (a unittest.TestCase) ends."""
    d = tempfile.TemporaryDirectory(prefix="tallowmere-e2e-")
    test.addCleanup(d.cleanup)
    return d.name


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
