"""The server's routes and the health document on a dashboard with no inputs."""
import re
import time
import unittest

import brotli

from harness import INPUT_NAMES, Dashboard, started_for_class



class NoInputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dash = started_for_class(cls, Dashboard(poll_ms=200))

    def test_health_lists_five_unconfigured_sources_exactly(self):
        body = self.dash.get("/api/health").body.decode()
        unconfigured = ",".join(
            '{"name":"%s","location":"","configured":false,"active":false,'
            '"bytes":0,"last_success_ms":0,"last_error":""}' % name for name in INPUT_NAMES)
        m = re.fullmatch(r'\{"version":"0\.1\.0","last_update_ms":(\d+),"sources":\[(.*)\]\}', body)
        self.assertIsNotNone(m, body)
        self.assertEqual(m.group(2), unconfigured)
        self.assertGreater(int(m.group(1)), 1_600_000_000_000)

    def test_last_update_advances_about_once_per_poll_period(self):
        seen = []
        deadline = time.monotonic() + 3.0
        while time.monotonic() < deadline:
            t = self.dash.get_json("/api/health")["last_update_ms"]
            if not seen or seen[-1] != t:
                seen.append(t)
            time.sleep(0.02)
        steps = [b - a for a, b in zip(seen, seen[1:])]
        self.assertGreaterEqual(len(steps), 5, seen)
        for step in steps:
            self.assertGreaterEqual(step, 150, seen)   # poll period 200 ms
            self.assertLessEqual(step, 1000, seen)

    def test_brotli_body_decodes_to_the_same_document(self):
        plain = self.dash.get("/api/health")
        packed = self.dash.get("/api/health", {"Accept-Encoding": "br"})
        self.assertEqual(packed.status, 200)
        self.assertEqual(packed.headers.get("content-encoding"), "br")
        self.assertEqual(packed.headers.get("content-type"), "application/json")
        decoded = brotli.decompress(packed.body)
        # The two requests may straddle a refresh; compare all but the time.
        strip = lambda b: re.sub(rb'"last_update_ms":\d+', b"", b)
        self.assertEqual(strip(decoded), strip(plain.body))

    def test_fixed_routes(self):
        icon = self.dash.get("/favicon.ico")
        self.assertEqual((icon.status, icon.body), (204, b""))
        self.assertNotIn("content-type", icon.headers)
        self.assertEqual(self.dash.get("/nope").status, 404)
        self.assertEqual(self.dash.get("/api/health/extra").status, 404)
        page = self.dash.get("/?x=1")
        self.assertEqual(page.status, 200)
        self.assertEqual(page.headers.get("content-type"), "text/html; charset=utf-8")
        self.assertEqual(page.body, self.dash.get("/").body)
        for path in ["/api/summary", "/api/metrics", "/api/decisions", "/api/rules", "/api/errors",
                     "/api/benchmarks", "/api/ruleset"]:
            resp = self.dash.get(path)
            self.assertEqual(resp.status, 200, path)
            self.assertEqual(resp.headers.get("content-type"), "application/json", path)
            resp.json()


if __name__ == "__main__":
    unittest.main()
