"use strict";
// What the console page writes, side by side with the page as it was before
// the speed work (fixtures/console_reference.js in the same HTML): two tabs
// of one browser context get the same documents at the page's maximum
// sizes, refresh after refresh (the same documents again, rows moved as a
// live engine moves them, partly changed documents, empty and mistyped ones,
// failed polls, a filter, a tab switch), and
// after each refresh every panel's markup must be the same in both, in
// several locales and time zones. The timer of both pages is Playwright's
// clock, so each refresh happens when the test says.

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { before, describe, test } = require("node:test");
const { httpGet, sharedConsole } = require("./support");
const { PANELS, capturePanels, documentSet, serveDocuments } = require("./render_inputs");

const REFERENCE = fs.readFileSync(path.join(__dirname, "fixtures", "console_reference.js"), "utf8");

// Locale, time zone and the share of the maximum sizes: the first at full
// size, the others for their number and date forms.
const LOCALES = [
  ["en-US", "UTC", 1],
  ["de-DE", "Europe/Berlin", 0.3],
  ["hi-IN", "Asia/Kolkata", 0.3],
  ["ar-EG", "Africa/Cairo", 0.3],
  ["ja-JP", "America/St_Johns", 0.3],
];

const texts = (docs) => Object.fromEntries(Object.entries(docs).map(([k, v]) => [k, JSON.stringify(v)]));

// The first difference of two panel texts, with some context.
function firstDifference(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  const from = Math.max(0, i - 120);
  return `at ${i} of ${a.length} / ${b.length}:\n  page:      ${JSON.stringify(a.slice(from, i + 120))}\n` +
    `  reference: ${JSON.stringify(b.slice(from, i + 120))}`;
}

describe("console page against the page before the speed work", { timeout: 300000 }, () => {
  const run = sharedConsole(() => []);
  let pageHtml;
  let referenceHtml;
  const sets = new Map();
  const documents = (seed, scale) => {
    const key = `${seed} ${scale}`;
    if (!sets.has(key)) sets.set(key, documentSet(seed, { scale }));
    return sets.get(key);
  };

  before(async () => {
    pageHtml = (await httpGet(run.dashboard.port, "/")).body.toString("latin1");
    const open = pageHtml.lastIndexOf("<script>\n") + "<script>\n".length;
    const close = pageHtml.lastIndexOf("\n</script>");
    assert.ok(open > 8 && close > open, "the page holds one inline script");
    referenceHtml = pageHtml.slice(0, open) + REFERENCE + pageHtml.slice(close);
  });

  // Two tabs: the real page and the reference, fed by the same `current`.
  async function pair(locale, timezoneId) {
    const context = await run.browser.newContext({ viewport: { width: 1400, height: 1000 }, locale, timezoneId });
    await context.clock.install({ time: Date.parse("2025-06-01T12:00:00Z") });
    const state = { current: {} };
    const open = async (html) => {
      const page = await context.newPage();
      page.setDefaultTimeout(20000);
      const errors = [];
      page.on("pageerror", (e) => errors.push(String(e)));
      if (html) {
        await page.route(run.dashboard.url, (route) => route.fulfill({ contentType: "text/html; charset=utf-8", body: html }));
      }
      await serveDocuments(page, () => state.current);
      return { page, errors };
    };
    return { context, state, real: await open(null), reference: await open(referenceHtml) };
  }

  // One refresh of both tabs with `docs` (after `action` on each), then
  // both captures compared; returns the real page's.
  async function step(p, label, docs, { first = false, failed = false, action } = {}) {
    const served = { ...docs };
    if (!failed) served.summary = JSON.stringify({ ...JSON.parse(docs.summary || "{}"), version: label });
    p.state.current = served;
    const sides = [p.real, p.reference];
    for (const side of sides) if (action) await action(side.page);
    if (first) {
      for (const side of sides) await side.page.goto(run.dashboard.url);
    } else {
      // The clock is the context's: one tick is one refresh of both tabs.
      await p.context.clock.runFor(1000);
    }
    const captures = [];
    for (const side of sides) {
      if (failed) {
        await side.page.waitForFunction(() => document.getElementById("health").textContent === "poll failed",
          null, { polling: 20 });
      } else {
        await side.page.waitForFunction((m) => document.getElementById("topline").textContent.startsWith(`version ${m} |`),
          label, { polling: 20 });
      }
      captures.push(await side.page.evaluate(capturePanels, PANELS));
    }
    const [mine, theirs] = captures;
    for (const key of Object.keys(theirs)) {
      if (mine[key] !== theirs[key]) assert.fail(`${label}: panel #${key} differs ${firstDifference(mine[key], theirs[key])}`);
    }
    return mine;
  }

  for (const [locale, timezoneId, scale] of LOCALES) {
    test(`every panel is written as before, refresh after refresh, in ${locale} (${timezoneId})`, async () => {
      const p = await pair(locale, timezoneId);
      const full = documents(1, scale);
      const other = documents(2, scale);
      const cut = (n) => Math.round(n * scale);
      try {
        const a = texts(full);
        const b = { ...a, ...texts({ summary: other.summary, decisions: other.decisions, errors: other.errors,
          metrics: other.metrics }) };
        // As a live engine moves them: 100 new decisions (shown at the top),
        // some metric values changed, rows reordered, repeated and dropped.
        const moved = { ...a, ...texts({
          decisions: { rows: full.decisions.rows.slice(cut(100)).concat(other.decisions.rows.slice(0, cut(100))) },
          metrics: { metrics: full.metrics.metrics.map((m, i) => (i % 7 ? m : { ...m, value: i })) },
          rules: { rows: full.rules.rows.slice().reverse() },
          benchmarks: { ...full.benchmarks, rows: full.benchmarks.rows.slice(cut(50), cut(500))
            .concat(Array(3).fill(full.benchmarks.rows[cut(60)]), full.benchmarks.rows.slice(0, cut(50))) },
          errors: { ...full.errors, rows: full.errors.rows.slice(0, cut(150)) },
        }) };
        const empty = Object.fromEntries(Object.keys(a).map((k) => [k, "{}"]));
        const mistyped = {
          summary: JSON.stringify({ last_update_ms: "abc", overview: "x", timing_ms: null, history: { a: 1 },
            decision_counts: [5, 3], risk_band_counts: "low" }),
          health: JSON.stringify({ sources: { a: 1 } }),
          decisions: JSON.stringify({ rows: "x" }),
          rules: JSON.stringify([]),
          errors: JSON.stringify({ code_counts: null, rows: [null, 3, "x", { ts_ms: {} }] }),
          benchmarks: "null",
          metrics: JSON.stringify({ metrics: [{ name: { a: 1 }, value: [], labels: "k=v" }] }),
          ruleset: "[]",
        };
        const shownA = await step(p, `${locale}-a`, a, { first: true });
        if (scale === 1) assert.ok(shownA.events.length > 50000 && shownA.matrix.length > 50000, "the inputs fill the tables");
        const again = await step(p, `${locale}-a-again`, a);
        for (const key of PANELS.filter((k) => k !== "topline")) assert.equal(again[key], shownA[key], key);
        await step(p, `${locale}-moved`, moved);
        await step(p, `${locale}-a-back`, a);
        await step(p, `${locale}-moved-filtered`, moved, { action: (page) => page.fill("#filter", "review") });
        await step(p, `${locale}-a-filtered`, a);
        await step(p, `${locale}-b`, b, { action: (page) => page.fill("#filter", "") });
        await step(p, `${locale}-b-filtered`, b, { action: (page) => page.fill("#filter", "  R_Amount_1 ") });
        await step(p, `${locale}-a-logs`, a, { action: (page) => page.click('.tab[data-tab="logs"]') });
        await step(p, `${locale}-empty`, empty);
        await step(p, `${locale}-mistyped`, mistyped);
        await step(p, `${locale}-failed`, { ...a, ruleset: "not json" }, { failed: true });
        await step(p, `${locale}-a-unfiltered`, a, { action: (page) => page.fill("#filter", "") });
        // A failed poll between two refreshes with the very same documents:
        // the second one still turns the dot back.
        await step(p, `${locale}-failed-again`, { ...a, health: "{" }, { failed: true });
        await step(p, `${locale}-a-after-failure`, a);
        assert.deepEqual(p.real.errors, []);
        assert.deepEqual(p.reference.errors, []);
      } finally {
        await p.context.close();
      }
    });
  }

  test("a refresh whose documents are unchanged keeps the panels' elements and a text selection", async () => {
    const p = await pair("en-US", "UTC");
    const full = documents(1, 1);
    const other = documents(2, 1);
    try {
      const a = texts(full);
      await step(p, "keep-a", a, { first: true });
      for (const side of [p.real, p.reference]) await side.page.click('.tab[data-tab="logs"]');
      const { page } = p.real;
      const held = await page.evaluate(() => {
        const cell = document.querySelector("#events tr:nth-child(3) td:nth-child(3)");
        const range = document.createRange();
        range.selectNodeContents(document.querySelector("#events tr:nth-child(2)"));
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        window.__held = { cell, yaml: document.getElementById("yaml").firstChild, selected: String(getSelection()) };
        return window.__held.selected;
      });
      assert.ok(held.length > 10, held);
      await step(p, "keep-a-again", a);
      const kept = await page.evaluate(() => ({
        cell: window.__held.cell.isConnected,
        yaml: window.__held.yaml.isConnected,
        selected: String(getSelection()) === window.__held.selected,
      }));
      assert.deepEqual(kept, { cell: true, yaml: true, selected: true });
      // A changed document still rewrites its panels.
      await step(p, "keep-b", { ...a, decisions: JSON.stringify(other.decisions) });
      assert.equal(await page.evaluate(() => window.__held.cell.isConnected), false);
    } finally {
      await p.context.close();
    }
  });
});
