"""bench/run's own start-up: it names its phases, and a dashboard that
cannot start leaves no process of the script's behind."""
import importlib.machinery
import importlib.util
import os
import socket
import subprocess
import unittest

from harness import BINARY, temp_dir, write

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN = os.path.join(REPO, "bench", "run")
PYTHON = "/usr/bin/python3"


def bench_run_module():
    loader = importlib.machinery.SourceFileLoader("bench_run", RUN)
    spec = importlib.util.spec_from_loader("bench_run", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def children():
    """The processes whose parent is this one, ended ones not yet reaped included."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == os.getpid():
            found.append(int(pid))
    return found


class BenchRun(unittest.TestCase):
    def test_unknown_phase_fails_naming_the_known_ones(self):
        # Nothing is built: the names are checked first.
        out = subprocess.run([PYTHON, RUN, "--skip-build", "--build-dir", temp_dir(self),
                              "--phases", "bench,nosuch"], capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(out.returncode, 2, out.stderr)
        self.assertIn("'nosuch'", out.stderr)
        self.assertIn("bench, soak, wrk, fresh, page", out.stderr)

    def test_a_dashboard_that_cannot_start_leaves_no_process_behind(self):
        fixtures = temp_dir(self)
        write(os.path.join(fixtures, "decisions.ndjson"), b'{"decision":"deny"}\n')
        write(os.path.join(fixtures, "metrics.prom"), b"tallowmere_records_evaluated_total 1\n")
        ends_at_once = os.path.join(temp_dir(self), "tallowmere_dashboard")
        write(ends_at_once, b"#!/bin/sh\nexit 1\n")
        os.chmod(ends_at_once, 0o755)
        run = bench_run_module()
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            cases = [
                ("a program that ends at once", ends_at_once, run.free_port),
                ("the dashboard on a port taken", BINARY, lambda: taken.getsockname()[1]),
            ]
            for what, binary, port in cases:
                with self.subTest(what):
                    # The metrics endpoint starts first; the dashboard then fails.
                    run.free_port = port
                    with self.assertRaisesRegex(RuntimeError, "ended with status 1"):
                        with run.Setup(binary, fixtures, "metrics.prom", temp_dir(self)):
                            self.fail("the dashboard answered")
                    self.assertEqual(children(), [])


if __name__ == "__main__":
    unittest.main()
