"""The command line as a user meets it: usage text, errors, clamps, start-up lines."""
import signal
import socket
import subprocess
import unittest

from harness import BINARY, Dashboard, free_port, read_until_lines, run_cli

USAGE = (
    b"Usage: tallowmere_dashboard [options]\n\n"
    b"Options:\n"
    b"  --host HOST                 default 127.0.0.1\n"
    b"  --port PORT                 default 9470\n"
    b"  --poll-ms MS                default 1000\n"
    b"  --tail-lines N              default 5000\n"
    b"  --decision-log PATH         compact decision NDJSON\n"
    b"  --dead-letter-log PATH      compact dead-letter NDJSON\n"
    b"  --metrics-url URL           Prometheus URL, e.g. http://127.0.0.1:9464/metrics\n"
    b"  --results-jsonl PATH        load_sweep JSONL\n"
    b"  --rules PATH                active rules YAML for visualizer\n"
    b"  --candidate-rules PATH      candidate rules YAML for validation/diff\n"
    b"  --rules-history-dir DIR     directory of YAML versions\n"
)


class Usage(unittest.TestCase):
    def test_help_prints_usage_and_exits_0(self):
        for args in (["--help"], ["-h"], ["--port", "1", "--help", "--bogus"]):
            status, out, err = run_cli(*args)
            self.assertEqual((status, out, err), (0, USAGE, b""), args)

    def test_bad_command_lines_exit_2_with_one_line(self):
        cases = [
            (["--bogus"], b"unknown argument: --bogus\n"),
            (["--port=80"], b"unknown argument: --port=80\n"),     # no equals form
            (["-x", "--help"], b"unknown argument: -x\n"),        # first problem wins
            (["--host", "h", "stray"], b"unknown argument: stray\n"),
            (["--rules"], b"missing value for --rules\n"),
            (["--port"], b"missing value for --port\n"),
            (["--decision-log", "a", "--tail-lines"], b"missing value for --tail-lines\n"),
        ]
        for args, want in cases:
            status, out, err = run_cli(*args)
            self.assertEqual((status, out, err), (2, b"", want), args)


def start_lines(*args, port):
    """Runs the binary on `port` (already taken, so that it fails to bind) and
    returns (status, stdout, stderr)."""
    with socket.socket() as blocker:
        blocker.bind(("127.0.0.1", port))
        blocker.listen()
        proc = subprocess.run([BINARY, "--poll-ms", "50", *args], capture_output=True, timeout=30)
    return proc.returncode, proc.stdout, proc.stderr


class StartUp(unittest.TestCase):
    def test_port_in_use_prints_both_lines_then_fails_with_1(self):
        port = free_port()
        status, out, err = start_lines("--port", str(port), port=port)
        self.assertEqual(status, 1)
        self.assertEqual(out, (f"Tallowmere dashboard listening on http://127.0.0.1:{port}\n"
                               "Sources: decision_log=<none> dead_letter_log=<none> "
                               "metrics_url=<none> results_jsonl=<none> rules=<none>\n").encode())
        self.assertEqual(err, f"failed to bind 127.0.0.1:{port}\n".encode())

    def test_sources_line_shows_the_configured_inputs(self):
        port = free_port()
        status, out, _ = start_lines("--port", str(port), "--decision-log", "/x/d.ndjson",
                                     "--decision-log", "/x/d2.ndjson", "--dead-letter-log", "",
                                     "--metrics-url", "http://127.0.0.1:1/m",
                                     "--results-jsonl", "/x/r.jsonl", "--rules", "/x/a.yaml",
                                     "--candidate-rules", "/x/c.yaml", port=port)
        self.assertEqual(status, 1)
        self.assertEqual(out.decode().splitlines()[1],
                         "Sources: decision_log=/x/d2.ndjson dead_letter_log=<none> "
                         "metrics_url=http://127.0.0.1:1/m results_jsonl=/x/r.jsonl rules=/x/a.yaml")

    def test_start_up_lines_reach_a_pipe_while_it_runs(self):
        # A supervisor reads standard output through a pipe: the lines must
        # be there while the dashboard serves, before SIGTERM ends it.
        with Dashboard("--rules", "/x/a.yaml") as dash:
            out = read_until_lines(dash.proc.stdout, 2, timeout=10.0)
            self.assertEqual(out, (f"Tallowmere dashboard listening on http://127.0.0.1:{dash.port}\n"
                                   "Sources: decision_log=<none> dead_letter_log=<none> "
                                   "metrics_url=<none> results_jsonl=<none> rules=/x/a.yaml\n").encode())
            self.assertEqual(dash.get("/api/health").status, 200)
            dash.proc.send_signal(signal.SIGTERM)
            self.assertEqual(dash.proc.wait(timeout=10), -signal.SIGTERM)

    def test_port_clamps_after_the_whole_line(self):
        # A port below 1 or without digits becomes 9470; "8080abc" is 8080.
        cases = [("0", 9470), ("-1", 9470), ("abc", 9470), ("8080abc", 8080)]
        for text, want in cases:
            with socket.socket() as s:
                try:
                    s.bind(("127.0.0.1", want))
                except OSError:
                    self.skipTest(f"port {want} is busy on this machine")
            status, out, err = start_lines("--port", text, port=want)
            self.assertEqual(status, 1, text)
            self.assertIn(f"http://127.0.0.1:{want}\n".encode(), out, text)
            self.assertEqual(err, f"failed to bind 127.0.0.1:{want}\n".encode(), text)

    def test_option_argument_may_look_like_an_option(self):
        # "--help" is taken as the port's argument: no usage text, port 9470.
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", 9470))
            except OSError:
                self.skipTest("port 9470 is busy on this machine")
        status, out, _ = start_lines("--port", "--help", port=9470)
        self.assertEqual(status, 1)
        self.assertTrue(out.startswith(b"Tallowmere dashboard listening on http://127.0.0.1:9470\n"), out)

    def test_wildcard_host_warns_first(self):
        port = free_port()
        with socket.socket() as blocker:
            blocker.bind(("0.0.0.0", port))
            blocker.listen()
            proc = subprocess.run([BINARY, "--host", "0.0.0.0", "--port", str(port)],
                                  capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr, (b"warning: dashboard has no authentication and is bound to 0.0.0.0\n"
                                       + f"failed to bind 0.0.0.0:{port}\n".encode()))

    def test_second_dashboard_on_a_port_in_use_fails_to_bind(self):
        # The library's default SO_REUSEPORT would let both bind and split the
        # connections between them.
        with Dashboard() as first:
            proc = subprocess.run([BINARY, "--port", str(first.port), "--poll-ms", "50"],
                                  capture_output=True, timeout=30)
            self.assertEqual(proc.returncode, 1)
            self.assertEqual(proc.stderr, f"failed to bind 127.0.0.1:{first.port}\n".encode())
            self.assertEqual(first.get("/api/health").status, 200)


if __name__ == "__main__":
    unittest.main()
