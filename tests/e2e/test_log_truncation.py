"""Both logs truncated to zero while the dashboard reads them, as copytruncate
does: every answer holds the last lines of the old file, the lines of the new
one, or no rows, never a window that ends inside the old file.

Each generation of a log arrives whole (written aside, then renamed onto the
path), gains a few lines appended one by one, and is then truncated in place:
half of the truncations wait until the dashboard's descriptor of the log has
read part of the file (its offset in /proc), the others come at a random
moment. Lines are 256 bytes, so that every append lies within one page and a
reader sees it whole or not at all; every state the path passes through is
thus a whole generation with some of its appended lines, or an empty file.
"""
import json
import os
import random
import sys
import threading
import time
import unittest

from harness import Dashboard, KeptConnection, assert_ends_clean, temp_dir

LINE_BYTES = 256
DECISION_WINDOW = 16777216
ERROR_WINDOW = 8388608
DECISION_LINES = 60000    # 15.4 MB, inside the decision log's window: read from the first byte
ERROR_LINES = 40000       # 10.2 MB, beyond the dead-letter log's window: read from inside the file
GENERATIONS = 24          # two truncations each, one per log
POLL_MS = 50
TAIL_LINES = 5000
LIMIT = 100               # rows asked per answer: the last ones decide


def line_maker(head, tail):
    """A function of (generation, index, whether the line is last) giving the
    line `head` + a padding member + `tail`, exactly LINE_BYTES long with its
    line feed. `head` takes the timestamp, the generation and the index,
    `tail` the marker ("end" for a line that ends the file in some state of
    it, the last one written whole or one appended, "mid" otherwise), the
    generation and the index."""
    templates = {}

    def line(gen, i, last):
        key = (len(str(gen)), len(str(i)))
        if key not in templates:
            width = len(head % (1700000000000, gen, i)) + len(tail % ("end", gen, i))
            pad = LINE_BYTES - 1 - width - len(',"pad":""')
            templates[key] = head + ',"pad":"' + "x" * pad + '"' + tail + "\n"
        return templates[key] % (1700000000000 + i, gen, i, "end" if last else "mid", gen, i)
    return line


# The members a torn line loses first stand last.
decision_line = line_maker(
    '{"ts_ms":%d,"ruleset_version":"g%d","batch_row":%d,"matched":true,"score":1',
    ',"risk_band":"%s","decision":"allow","winning_rule_id":"g%d-%06d"}')
error_line = line_maker('{"ts_ms":%d,"source":"g%d","row_index":%d',
                        ',"code":"%s","column_name":"g%d-%06d"}')


class Log:
    """One log path and what the writer made of it: for each generation the
    number of lines written whole and the number appended after them."""

    def __init__(self, path, line, lines, rng):
        self.path = path
        self.rng = rng
        self.line = line
        self.lines = lines
        self.written = {}
        self.appended = {}

    def replace(self, gen):
        count = self.lines - self.rng.randrange(500)
        text = "".join(self.line(gen, i, i == count - 1) for i in range(count)).encode()
        with open(self.path + ".next", "wb") as f:
            f.write(text)
        self.written[gen] = count
        self.appended[gen] = 0
        os.replace(self.path + ".next", self.path)

    def append(self, gen):
        i = self.written[gen] + self.appended[gen]
        self.appended[gen] += 1  # counted first: the line may be read as soon as it is written
        fd = os.open(self.path, os.O_WRONLY | os.O_APPEND)
        try:
            os.write(fd, self.line(gen, i, True).encode())
        finally:
            os.close(fd)

    def ends(self, gen):
        """The indices that the last line of a window of `gen` may have."""
        first = self.written[gen] - 1
        return range(first, first + self.appended[gen] + 1)


def rows_shape(rows, gen_of, index_of, marker_of):
    """(generation, last index) of rows that are consecutive lines of one
    generation, each whole; a text saying what is wrong otherwise."""
    gen = gen_of(rows[0])
    for k, row in enumerate(rows):
        i = index_of(row)
        if gen_of(row) != gen or marker_of(row) != "g%d-%06d" % (gen, i):
            return "row %d torn or of another generation: %s" % (k, json.dumps(row))
        if k > 0 and i != index_of(rows[k - 1]) + 1:
            return "rows %d and %d not consecutive" % (k - 1, k)
    return gen, index_of(rows[-1])


def generation(text):
    return int(text[1:]) if text.startswith("g") and text[1:].isdigit() else -1


def decisions_shape(doc):
    rows = doc["rows"]
    if not rows:
        return None if doc["total_recent"] == 0 else "no rows of %d" % doc["total_recent"]
    if any(r["decision"] != "allow" for r in rows):
        return "a row without its decision"
    shape = rows_shape(rows, lambda r: generation(r["ruleset_version"]), lambda r: r["batch_row"],
                       lambda r: r["winning_rule_id"])
    return shape if isinstance(shape, str) else shape + (doc["total_recent"],)


def errors_shape(doc):
    rows = doc["rows"]
    total = doc["total_recent"]
    if not rows:
        return None if total == 0 else "no rows of %d" % total
    counts = doc["code_counts"]
    if sum(counts.values()) != total or counts.get("end", 0) == 0:
        return "code counts %s for %d rows: a torn row or no last line" % (counts, total)
    shape = rows_shape(rows, lambda r: generation(r["source"]), lambda r: r["row_index"],
                       lambda r: r["column_name"])
    return shape if isinstance(shape, str) else shape + (total,)


def summary_shape(doc):
    records = doc["overview"]["recent_log_records"]
    decisions = sum(doc["decision_counts"].values())
    bands = doc["risk_band_counts"]
    if records == 0:
        return None
    if decisions != records or sum(bands.values()) != records or bands.get("end", 0) == 0:
        return "%d decisions and risk bands %s of %d records" % (decisions, bands, records)
    return None


TRUNCATED = "file truncated during the read"


def health_shape(doc):
    """Either log may show one cycle whose every try was cut short, never a
    failure that did not happen: both files are there and readable."""
    for source in doc["sources"]:
        if source["name"] in ("decision_log", "dead_letter_log"):
            if source["last_error"] not in ("", TRUNCATED):
                return "%s: %s" % (source["name"], source["last_error"])
            if source["active"] != (source["last_error"] == ""):
                return "%s: active %s with %r" % (source["name"], source["active"],
                                                  source["last_error"])
    return None


class Poller(threading.Thread):
    """Asks for one document over and over until stopped, keeping the shape
    of every answer."""

    def __init__(self, port, path, shape):
        super().__init__(daemon=True)
        self.conn = KeptConnection(port)
        self.path = path
        self.shape = shape
        self.stop = threading.Event()
        self.answers = []
        self.failure = None

    def run(self):
        try:
            while not self.stop.is_set():
                resp, body = self.conn.get(self.path)
                if resp.status != 200:
                    raise AssertionError("%s answered %d" % (self.path, resp.status))
                self.answers.append(self.shape(json.loads(body)))
        except Exception as e:  # reported by the test, not lost in the thread
            self.failure = e
        finally:
            self.conn.close()


def descriptor_offset(pid, real_path):
    """The read offset of a descriptor of `pid` open on `real_path`, or None."""
    fd_dir = "/proc/%d/fd" % pid
    for fd in os.listdir(fd_dir):
        try:
            if os.readlink(os.path.join(fd_dir, fd)) != real_path:
                continue
            with open("/proc/%d/fdinfo/%s" % (pid, fd)) as f:
                for row in f:
                    if row.startswith("pos:"):
                        return int(row.split()[1])
        except OSError:
            continue
    return None


def truncate_during_read(pid, path, window_start, size, timeout):
    """Truncates `path` to zero as soon as the dashboard's descriptor of it
    has read past `window_start` and not yet reached `size`; at the timeout
    it truncates anyway. Returns whether the read was caught part-way."""
    real = os.path.realpath(path)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        pos = descriptor_offset(pid, real)
        if pos is not None and window_start < pos < size:
            os.truncate(path, 0)
            return True
    os.truncate(path, 0)
    return False


class TruncatedLogs(unittest.TestCase):
    def test_answers_never_end_inside_a_truncated_file(self):
        seed = random.randrange(1 << 32)
        rng = random.Random(seed)
        folder = temp_dir(self)
        decisions = Log(os.path.join(folder, "decisions.ndjson"), decision_line, DECISION_LINES,
                        rng)
        errors = Log(os.path.join(folder, "dead_letter.ndjson"), error_line, ERROR_LINES, rng)
        decisions.replace(0)
        errors.replace(0)
        dash = Dashboard("--decision-log", decisions.path, "--dead-letter-log", errors.path,
                         "--tail-lines", str(TAIL_LINES), poll_ms=POLL_MS)
        dash.start()
        self.addCleanup(dash.stop)

        # The pollers' parsing must not hold the truncating loop off for long.
        switch = sys.getswitchinterval()
        sys.setswitchinterval(0.0005)
        self.addCleanup(sys.setswitchinterval, switch)
        pollers = [Poller(dash.port, "/api/decisions?limit=%d" % LIMIT, decisions_shape),
                   Poller(dash.port, "/api/errors?limit=%d" % LIMIT, errors_shape),
                   Poller(dash.port, "/api/summary", summary_shape),
                   Poller(dash.port, "/api/health", health_shape)]
        for p in pollers:
            p.start()

        def shows(gen):
            d = dash.get_json("/api/decisions?limit=1")["rows"]
            e = dash.get_json("/api/errors?limit=1")["rows"]
            return (d and d[0]["ruleset_version"] == "g%d" % gen
                    and e and e[0]["source"] == "g%d" % gen)

        caught = 0
        targeted = 0
        started = time.monotonic()
        try:
            for gen in range(GENERATIONS):
                if gen > 0:
                    decisions.replace(gen)
                    errors.replace(gen)
                deadline = time.monotonic() + 30
                while not shows(gen):
                    self.assertLess(time.monotonic(), deadline, "generation %d not shown" % gen)
                    time.sleep(0.01)
                for _ in range(rng.randrange(4)):
                    decisions.append(gen)
                    errors.append(gen)
                    time.sleep(rng.uniform(0, 0.02))
                for log, window in ((decisions, DECISION_WINDOW), (errors, ERROR_WINDOW)):
                    size = (log.written[gen] + log.appended[gen]) * LINE_BYTES
                    if gen % 2 == 0:
                        targeted += 1
                        caught += truncate_during_read(dash.proc.pid, log.path,
                                                       max(0, size - window), size, 10)
                    else:
                        time.sleep(rng.uniform(0, POLL_MS / 1000))
                        os.truncate(log.path, 0)
                # The truncated files are read a cycle or so before the next
                # generation comes.
                time.sleep(rng.uniform(0, 2 * POLL_MS / 1000))
        finally:
            for p in pollers:
                p.stop.set()
            for p in pollers:
                p.join(30)
        elapsed = time.monotonic() - started
        for p in pollers:
            self.assertIsNone(p.failure, p.path)

        report = []
        bad_answers = {}
        for p, log in zip(pollers, (decisions, errors, None, None)):
            bad = []
            for shape in p.answers:
                if shape is None:
                    continue
                if isinstance(shape, str):
                    bad.append(shape)
                    continue
                gen, last, total = shape
                if last not in log.ends(gen):
                    bad.append("g%d ends at line %d, inside its file of %d+%d lines"
                               % (gen, last, log.written[gen], log.appended[gen]))
                elif total != min(TAIL_LINES, last + 1):
                    bad.append("g%d: %d rows ending at line %d" % (gen, total, last))
            bad_answers[p.path] = bad
            report.append("%s: %d bad of %d answers" % (p.path, len(bad), len(p.answers)))
        print("\nseed %d: %d truncations (%d of %d targeted ones during a read) in %.1f s; %s"
              % (seed, 2 * GENERATIONS, caught, targeted, elapsed, "; ".join(report)),
              file=sys.stderr)

        for path, bad in bad_answers.items():
            self.assertEqual(bad[:5], [], "%s: %d bad answers" % (path, len(bad)))
        for p in pollers:
            self.assertGreater(len(p.answers), GENERATIONS, p.path)
        # Without truncations during a read nothing above was put to the test.
        self.assertGreaterEqual(caught, 3, "the reads were never caught part-way")
        assert_ends_clean(self, dash)


if __name__ == "__main__":
    unittest.main()
