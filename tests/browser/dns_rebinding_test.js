"use strict";
// DNS rebinding in Chromium: a page served under a foreign name, which its
// owner then points at 127.0.0.1, is same-origin with the dashboard and
// fetches its documents. The dashboard must refuse such a request by its
// "Host", while the console page on 127.0.0.1 keeps reading them.

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { after, before, describe, test } = require("node:test");
const { chromium } = require("playwright-core");
const { startDashboard, tempDir } = require("./support");

const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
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
  let dashboard;
  let browser;
  let dir;

  before(async () => {
    dir = tempDir();
    const log = path.join(dir, "decisions.ndjson");
    fs.writeFileSync(log, '{"ts_ms":7,"decision":"deny","winning_rule_id":"secret_rule"}\n'.repeat(200));
    dashboard = await startDashboard(["--decision-log", log]);
    // The name resolves to the loopback address: the rebinding has happened.
    // Nothing leaves this machine. Chromium's own checks of requests from a
    // public page to the local machine are turned off: Firefox and Safari
    // have none, a permission the user grants lifts them, and the dashboard
    // must not rely on them.
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      timeout: 30000,
      args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        `--host-resolver-rules=MAP ${REBOUND} 127.0.0.1`,
        "--disable-features=LocalNetworkAccessChecks,BlockInsecurePrivateNetworkRequests," +
          "PrivateNetworkAccessSendPreflights"],
    });
  });

  after(async () => {
    if (browser) await browser.close();
    if (dashboard) await dashboard.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test("cannot read the documents; the console on 127.0.0.1 still can", async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const origin = `http://${REBOUND}:${dashboard.port}`;
    // The attacker's page, as its own server gave it before the name was rebound.
    await page.route(`${origin}/attack.html`, (route) =>
      route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>x</title>" }));
    await page.goto(`${origin}/attack.html`);
    for (const doc of ["/api/decisions", "/api/health", "/"]) {
      const got = await page.evaluate(READ, `${origin}${doc}`);
      assert.deepEqual(got, { status: 403, length: 0 }, doc);
    }

    await page.goto(dashboard.url);
    const own = await page.evaluate(READ, "/api/decisions");
    assert.equal(own.status, 200);
    assert.ok(own.length > 1000, `only ${own.length} bytes`);
    await context.close();
  });
});
