"use strict";
// DNS rebinding in Chromium: a page served under a foreign name, which its
// owner then points at 127.0.0.1, is same-origin with the dashboard and
// fetches its documents. The dashboard must refuse such a request by its
// "Host", while the console page on 127.0.0.1 keeps reading them.

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { sharedConsole } = require("./support");

const REBOUND = "rebound.test";

// How the page reads a document: status and body length, as its script sees them.
const READ = async (url) => {
  try {
    const res = await fetch(url);
    return { status: res.status, length: (await res.text()).length };
  } catch (e) {
    return { status: 0, length: 0, error: String(e) };
  }
};

describe("a page on a rebound name", { timeout: 120000 }, () => {
  // The name resolves to the loopback address: the rebinding has happened.
  // Nothing leaves this machine. Chromium's own checks of requests from a
  // public page to the local machine are turned off: Firefox and Safari
  // have none, a permission the user grants lifts them, and the dashboard
  // must not rely on them.
  const run = sharedConsole(({ file }) => [
    "--decision-log",
    file("decisions.ndjson", '{"ts_ms":7,"decision":"deny","winning_rule_id":"secret_rule"}\n'.repeat(200)),
  ], {
    browserArgs: [
      `--host-resolver-rules=MAP ${REBOUND} 127.0.0.1`,
      "--disable-features=LocalNetworkAccessChecks,BlockInsecurePrivateNetworkRequests," +
        "PrivateNetworkAccessSendPreflights",
    ],
  });

  test("cannot read the documents; the console on 127.0.0.1 still can", async () => {
    const context = await run.browser.newContext();
    const page = await context.newPage();
    const origin = `http://${REBOUND}:${run.dashboard.port}`;
    // The attacker's page, as its own server gave it before the name was rebound.
    await page.route(`${origin}/attack.html`, (route) =>
      route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>x</title>" }));
    await page.goto(`${origin}/attack.html`);
    for (const doc of ["/api/decisions", "/api/health", "/"]) {
      const got = await page.evaluate(READ, `${origin}${doc}`);
      assert.deepEqual(got, { status: 403, length: 0 }, doc);
    }

    await page.goto(run.dashboard.url);
    const own = await page.evaluate(READ, "/api/decisions");
    assert.equal(own.status, 200);
    assert.ok(own.length > 1000, `only ${own.length} bytes`);
    await context.close();
  });
});
