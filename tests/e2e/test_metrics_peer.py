"""The dashboard's metrics parser beside prometheus_client's, end to end.

For three bodies, every sample that Debian's prometheus_client parser
(`text_string_to_metric_families`) reads is in "/api/metrics" of the real
binary with the same name, labels and value, in the same order, and the
document holds nothing else:

- the output of Debian's prometheus-node-exporter 1.5.0, captured once (the
  exporter run with --web.listen-address=127.0.0.1:PORT, one GET of
  /metrics) and committed as fixtures/node_exporter_1.5.0.prom: its os and
  uname series hold blanks in quoted label values. exporter.py serves its
  bytes; the node exporter itself is not needed;
- a body written by a prometheus_client exporter (exporter.py) whose label
  values hold blanks, tabs, quotes, backslashes, line feeds, commas, braces
  and "=";
- a hand-written body with blanks and tabs between the label pairs, after
  "{", before "}" and around "=", as hand-written exporters and text-file
  collectors write them.

Values are compared in the form the document writes them: 12 significant
digits, and NaN and the infinities as 0.
"""
import math
import os
import unittest

from prometheus_client.parser import text_string_to_metric_families

from exporter import Exporter
from harness import Dashboard, temp_dir

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
NODE_EXPORTER_BODY = "node_exporter_1.5.0.prom"

# Label values that end a series text, or look as if they did, in a parser
# that splits a line at its first blank.
AWKWARD_VALUES = [
    "two words", " leading and trailing ", "   ", "", "tab\there", "\t", 'say "hi" now', '"',
    "C:\\temp\\ x", "ends with a backslash\\", "line\nfeed", "\n", "a, b", ",", "} x", "{ y }",
    "k = v", '="1"} 2', "# not a comment", "caf\u00e9 \u00fc \u4e2d", "\\n is not a line feed",
]

# Blanks and tabs inside label sets, one sample a line.
HAND_WRITTEN_BODY = (
    '# HELP f1 Label pairs with blanks and tabs around them.\n'
    'f1{a="b", c="d"} 1\n'
    'f{ a="b"} 2\n'
    'f{a = "b"} 3\n'
    'f{a="b c", d="e"} 4\n'
    'f{a="b" , c="d"} 5\n'
    'f{a="b",\tc="d"} 6\n'
    'f{a="b",\tc="d"}\t7\n'
    'f{ a = "b" ,\tc =\t"d" } 8 1700000000000\n'
    'textfile_mtime{file="/var/lib/node exporter/x y.prom", mode = "r w"} 1.7e9\n'
    'escaped{ a = "say \\"hi there\\"", b=\t"C:\\\\x y\\\\" , c="l\\nf" } -2.5\n'
)


def document_value(value):
    """A sample value as "/api/metrics" writes it."""
    return float(f"{value:.12g}") if math.isfinite(value) else 0.0


def peer_samples(body):
    """(name, labels, value) of every sample prometheus_client reads, in order."""
    return [(s.name, dict(s.labels), document_value(s.value))
            for family in text_string_to_metric_families(body) for s in family.samples]


def listed_samples(doc):
    return [(m["name"], m["labels"], float(m["value"])) for m in doc["metrics"]]


def scraped_document(test, url):
    """/api/metrics of a dashboard that scraped `url` once with success."""
    dash = Dashboard("--metrics-url", url, poll_ms=100)
    dash.start()
    test.addCleanup(dash.stop)
    doc = dash.wait_for(lambda d: d["last_success_ms"] > 0, path="/api/metrics")
    test.assertEqual(doc["last_error"], "")
    return dash, doc


def served_file_samples(test, folder, name):
    """The samples of "/api/metrics" after one scrape of file `name` of
    `folder`, served by exporter.py, checked to be exactly those
    prometheus_client reads from the file."""
    path = os.path.join(folder, name)
    with open(path, encoding="utf-8") as f:
        body = f.read()
    endpoint = Exporter(body_file=path)
    test.addCleanup(endpoint.stop)
    _, doc = scraped_document(test, endpoint.start().url)
    want = peer_samples(body)
    got = listed_samples(doc)
    test.assertEqual(len(got), len(want))
    test.assertEqual(got, want)
    return got


class NodeExporterBody(unittest.TestCase):
    def test_metrics_document_holds_exactly_the_samples_prometheus_client_reads(self):
        got = served_file_samples(self, FIXTURES, NODE_EXPORTER_BODY)
        # The series this is about: their label values hold blanks.
        by_name = {name: labels for name, labels, _ in got}
        self.assertEqual(by_name["node_os_info"]["pretty_name"], "Debian GNU/Linux 12 (bookworm)")
        self.assertEqual(by_name["node_os_version"]["name"], "Debian GNU/Linux")
        self.assertIn(" ", by_name["node_uname_info"]["version"])


class HandWrittenBody(unittest.TestCase):
    def test_metrics_document_holds_exactly_the_samples_prometheus_client_reads(self):
        folder = temp_dir(self)
        with open(os.path.join(folder, "hand.prom"), "w", encoding="utf-8") as f:
            f.write(HAND_WRITTEN_BODY)
        got = served_file_samples(self, folder, "hand.prom")
        # Every sample line is read, none passed over.
        self.assertEqual(len(got), HAND_WRITTEN_BODY.count("\n") - 1)
        self.assertEqual(got[-1], ("escaped", {"a": 'say "hi there"', "b": "C:\\x y\\",
                                               "c": "l\nf"}, -2.5))


class PrometheusClientBody(unittest.TestCase):
    def setUp(self):
        families = [
            {"name": "tallowmere_rule_fired", "type": "counter", "help": "Fires with a description.",
             "labels": ["description", "rule_id"],
             "samples": [[["high risk 5", "r_described"], 7]]},
            {"name": "engine_info", "type": "gauge", "help": "Engine build.",
             "labels": ["host_name", "version"], "samples": [[["db 7", "1.2"], 1]]},
            {"name": "tallowmere_records_evaluated", "type": "counter", "help": "Per instance.",
             "labels": ["instance"], "samples": [[["node 3"], 100]]},
            {"name": "awkward_label", "type": "gauge", "help": "One awkward value a sample.",
             "labels": ["value"],
             "samples": [[[v], i + 0.25] for i, v in enumerate(AWKWARD_VALUES)]},
            {"name": "awkward_labels", "type": "untyped", "help": "Three awkward values a sample.",
             "labels": ["a", "b", "c"],
             "samples": [[[AWKWARD_VALUES[i], AWKWARD_VALUES[-1 - i], AWKWARD_VALUES[i // 2]], -i]
                         for i in range(len(AWKWARD_VALUES))]},
            {"name": "odd_values", "type": "gauge", "help": "Values beside awkward labels.",
             "labels": ["kind"],
             "samples": [[["not a number"], float("nan")], [["plus inf"], float("inf")],
                         [["minus inf"], float("-inf")], [["with ms timestamp"], 2.5, 1700000000.123],
                         [["big one"], 1.2345678901234567e300], [["small one"], 1.5e-300],
                         [["thirteen digits"], 1234567.890123]]},
        ]
        self.exporter = Exporter(families=families)
        self.exporter.start()
        self.addCleanup(self.exporter.stop)

    def test_metrics_document_holds_exactly_the_samples_prometheus_client_reads(self):
        body = self.exporter.body()
        # The body is what it is meant to be: awkward bytes inside the quotes.
        for fragment in ('description="high risk 5"', 'value="tab\there"', 'value="say \\"hi\\" now"',
                         'value="line\\nfeed"', 'value="ends with a backslash\\\\"', 'value="} x"'):
            self.assertIn(fragment, body)
        dash, doc = scraped_document(self, self.exporter.url)

        want = peer_samples(body)
        got = listed_samples(doc)
        self.assertEqual(len(got), len(want))
        self.assertEqual(got, want)
        awkward = [labels["value"] for name, labels, _ in got if name == "awkward_label"]
        self.assertEqual(awkward, AWKWARD_VALUES)

        # The rule's fired total, written with a description holding a blank,
        # reaches the rules document.
        rows = {r["rule_id"]: r for r in dash.get_json("/api/rules")["rows"]}
        self.assertEqual(rows["r_described"]["fired_total"], 7)
        # A labelled evaluated counter is never the engine's counter.
        overview = dash.get_json("/api/summary")["overview"]
        self.assertEqual(overview["records_evaluated"], 1000)


if __name__ == "__main__":
    unittest.main()
