"""Compression of every route of a running dashboard: Brotli exactly when the
request's Accept-Encoding accepts br as HTTP reads the header, the plain body
otherwise (never gzip), and the favicon and the 404 left as they were."""
import os
import unittest

import brotli

from exporter import Exporter
from harness import Dashboard, class_temp_dir, started_for_class, write

TEXT_ROUTES = {
    "/": "text/html; charset=utf-8",
    "/api/health": "application/json",
    "/api/summary": "application/json",
    "/api/metrics": "application/json",
    "/api/decisions": "application/json",
    "/api/rules": "application/json",
    "/api/errors": "application/json",
    "/api/benchmarks": "application/json",
    "/api/ruleset": "application/json",
}

RULES = "rules:\n  - id: r1\n    field: amount\n    op: gt\n    action: deny\n"


class Compression(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        d = class_temp_dir(cls)
        paths = {name: os.path.join(d, name) for name in
                 ("decisions.ndjson", "dead_letter.ndjson", "results.jsonl", "rules.yaml")}
        write(paths["decisions.ndjson"], "".join(
            '{"ts_ms":%d,"decision":"allow","score":0.5,"winning_rule_id":"r1"}\n' % i
            for i in range(2000)))
        write(paths["dead_letter.ndjson"], "".join(
            '{"ts_ms":%d,"code":"E1","message":"bad","row_index":%d}\n' % (i, i)
            for i in range(500)))
        write(paths["results.jsonl"],
              '{"format":"json","status":"ok","records":1000,"records_per_sec":5000.5}\n')
        write(paths["rules.yaml"], RULES)
        cls.exporter = started_for_class(cls, Exporter())
        # A long poll period: after the first cycles every document stays the
        # same, so that bodies of separate requests can be compared.
        cls.dash = started_for_class(cls, Dashboard(
            "--decision-log", paths["decisions.ndjson"],
            "--dead-letter-log", paths["dead_letter.ndjson"],
            "--metrics-url", cls.exporter.url,
            "--results-jsonl", paths["results.jsonl"],
            "--rules", paths["rules.yaml"], poll_ms=600000))
        # The polling thread refreshes once right after the start-up refresh,
        # which may publish after the first answer; every cycle here adds a
        # history point, so two points mean that both have published.
        cls.dash.wait_for(lambda summary: len(summary["history"]) >= 2, timeout=20.0,
                          path="/api/summary")

    def fetch_three(self, path):
        """A plain, a Brotli and a gzip request whose documents come from one
        refresh cycle (the plain one is asked again until it is unchanged)."""
        for _ in range(20):
            plain = self.dash.get(path, {"Accept-Encoding": "identity"})
            br = self.dash.get(path, {"Accept-Encoding": "gzip, deflate, br, zstd"})
            gz = self.dash.get(path, {"Accept-Encoding": "gzip, deflate"})
            if self.dash.get(path, {"Accept-Encoding": "identity"}).body == plain.body:
                return plain, br, gz
        self.fail(f"{path} kept changing")

    def test_text_routes_send_brotli_only_when_br_is_accepted(self):
        for path, content_type in TEXT_ROUTES.items():
            with self.subTest(path=path):
                plain, br, gz = self.fetch_three(path)
                for resp in (plain, br, gz):
                    self.assertEqual(resp.status, 200)
                    self.assertEqual(resp.headers.get("content-type"), content_type)
                    self.assertEqual(resp.headers.get("vary"), "Accept-Encoding")
                    self.assertEqual(int(resp.headers["content-length"]), len(resp.body))
                self.assertGreater(len(plain.body), 0)
                self.assertNotIn("content-encoding", plain.headers)
                self.assertEqual(br.headers.get("content-encoding"), "br")
                self.assertEqual(brotli.decompress(br.body), plain.body)
                self.assertNotIn("content-encoding", gz.headers)
                self.assertEqual(gz.body, plain.body)

    def test_accept_encoding_is_read_as_a_weighted_list(self):
        cases = [
            ("br", True),
            ("BR", True),                       # codings ignore case
            ("Br;Q=1", True),
            ("br;q=0", False),                  # refused by its weight
            ("gzip, br;q=0", False),
            ("br;q=0.000", False),
            ("br;q=0.5", True),
            ("br;q=0.001", True),
            ("br;q=1.000", True),
            ("gzip;q=1, br;q=0.8", True),       # any weight above 0 will do
            ("br;q=1.5", False),                # no qvalue: counts as 0
            ("br;q=abc", False),
            ("br;q=", False),
            ("x-brand", False),                 # holds the letters, is another coding
            ("brotli", False),
            ("*", True),                        # every coding not listed
            ("*;q=0", False),
            ("gzip, *", True),
            ("br;q=0, *", False),               # listed br wins over "*"
            ("*;q=0, br", True),
            (" gzip ,  br ; q=0.8 ", True),     # spaces around members and weights
            ("br ; q = 0", False),
            ("gzip,,br,", True),                # empty members are passed over
            ("br;level=5", True),               # other parameters are passed over
            ("gzip, deflate, br, zstd", True),  # what a browser sends
            ("gzip, deflate", False),
            ("identity", False),
            ("", False),
        ]
        plain, _, _ = self.fetch_three("/api/summary")
        for accept, want_br in cases:
            with self.subTest(accept=accept):
                resp = self.dash.get("/api/summary", {"Accept-Encoding": accept})
                self.assertEqual(resp.status, 200)
                self.assertEqual(resp.headers.get("vary"), "Accept-Encoding")
                if want_br:
                    self.assertEqual(resp.headers.get("content-encoding"), "br")
                    self.assertEqual(brotli.decompress(resp.body), plain.body)
                else:
                    self.assertNotIn("content-encoding", resp.headers)
                    self.assertEqual(resp.body, plain.body)

    def test_byte_ranges_are_sent_plain_whatever_the_client_accepts(self):
        # A range is a slice of the plain document; the library's own range
        # step would otherwise encode it by its own reading of the header.
        # (Several ranges get the whole document, encoded as any request.)
        plain, _, _ = self.fetch_three("/api/decisions")
        for accept in ("br", "br;q=0", "gzip, br;q=0", "gzip, deflate", "x-brand", "identity"):
            with self.subTest(accept=accept):
                resp = self.dash.get("/api/decisions",
                                     {"Accept-Encoding": accept, "Range": "bytes=10-29"})
                self.assertEqual(resp.status, 206)
                self.assertNotIn("content-encoding", resp.headers)
                self.assertEqual(resp.body, plain.body[10:30])

    def test_favicon_and_unknown_path_are_unchanged(self):
        for accept in ("identity", "br", "gzip, deflate"):
            with self.subTest(accept=accept):
                icon = self.dash.get("/favicon.ico", {"Accept-Encoding": accept})
                self.assertEqual((icon.status, icon.body), (204, b""))
                self.assertNotIn("content-encoding", icon.headers)
                self.assertNotIn("vary", icon.headers)
                missing = self.dash.get("/api/nothing", {"Accept-Encoding": accept})
                self.assertEqual((missing.status, missing.body), (404, b""))
                self.assertNotIn("content-encoding", missing.headers)
                self.assertNotIn("vary", missing.headers)


if __name__ == "__main__":
    unittest.main()
