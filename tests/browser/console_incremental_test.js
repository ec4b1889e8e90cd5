"use strict";
// The console page redraws only what changed: a document whose text is the
// same again is not drawn, a panel whose markup is the same is not written,
// and a table keeps the rows it shows already. What it shows must be exactly
// what the same page draws from scratch. Two tabs of one browser context get
// the same sequence of documents at the page's maximum sizes (the same
// documents again, rows moved as a live engine moves them, partly changed
// documents, empty and mistyped ones, failed polls, a filter, a tab switch);
// before each refresh the second tab's caches of texts and rows are cleared,
// so that it draws every panel afresh. After each refresh every element of
// the two tabs must be the same, in several locales and time zones. The
// clock of both tabs is Playwright's, paused: each refresh happens when the
// test says.

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { sharedConsole } = require("./support");
const { capturePage, documentSet, serveDocuments } = require("./render_inputs");

// Locale, time zone and the share of the maximum sizes: the first at full
// size, the others for their number and date forms.
const LOCALES = [
  ["en-US", "UTC", 1],
  ["de-DE", "Europe/Berlin", 0.3],
  ["hi-IN", "Asia/Kolkata", 0.3],
  ["ar-EG", "Africa/Cairo", 0.3],
  ["ja-JP", "America/St_Johns", 0.3],
];

const START = Date.parse("2025-06-01T12:00:00Z");

const texts = (docs) => Object.fromEntries(Object.entries(docs).map(([k, v]) => [k, JSON.stringify(v)]));

// Runs in the page: empties what it keeps between refreshes (the markup
// each element was last given, the text and parse of each document, the
// formatters), so that its next refresh draws every panel as on a fresh load.
function clearCaches() {
  if (!(written instanceof WeakMap) || drawn === null || typeof drawn !== "object") {
    throw new Error("the page's caches are not where this test clears them");
  }
  written = new WeakMap();
  drawn = {};
  forms = null;
}

// The first difference of two element texts, with some context.
function firstDifference(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  const from = Math.max(0, i - 120);
  return `at ${i} of ${a.length} / ${b.length}:\n  incremental: ${JSON.stringify(a.slice(from, i + 120))}\n` +
    `  afresh:      ${JSON.stringify(b.slice(from, i + 120))}`;
}

describe("console page refreshed incrementally draws what it draws afresh", { timeout: 300000 }, () => {
  const run = sharedConsole(() => []);
  const sets = new Map();
  const documents = (seed, scale) => {
    const key = `${seed} ${scale}`;
    if (!sets.has(key)) sets.set(key, documentSet(seed, { scale }));
    return sets.get(key);
  };

  // Two tabs of the page fed by the same `current`: `incremental` as it
  // runs, `afresh` with its caches cleared before each refresh.
  async function pair(locale, timezoneId) {
    const context = await run.browser.newContext({ viewport: { width: 1400, height: 1000 }, locale, timezoneId });
    await context.clock.install({ time: START });
    await context.clock.pauseAt(START + 1000);
    const state = { current: {} };
    const open = async () => {
      const page = await context.newPage();
      page.setDefaultTimeout(20000);
      const errors = [];
      page.on("pageerror", (e) => errors.push(String(e)));
      await serveDocuments(page, () => state.current);
      return { page, errors };
    };
    return { context, state, incremental: await open(), afresh: await open() };
  }

  // One refresh of both tabs with `docs` (after `action` on each), then
  // both captures compared; returns the incremental tab's.
  async function step(p, label, docs, { first = false, failed = false, action } = {}) {
    const served = { ...docs };
    if (!failed) served.summary = JSON.stringify({ ...JSON.parse(docs.summary || "{}"), version: label });
    p.state.current = served;
    const sides = [p.incremental, p.afresh];
    for (const side of sides) if (action) await action(side.page);
    if (first) {
      for (const side of sides) await side.page.goto(run.dashboard.url);
    } else {
      await p.afresh.page.evaluate(clearCaches);
      // One tick of the paused clock is one refresh of each tab.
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
      captures.push(await side.page.evaluate(capturePage));
    }
    const [mine, theirs] = captures;
    assert.deepEqual(Object.keys(mine), Object.keys(theirs), label);
    for (const key of Object.keys(theirs)) {
      if (mine[key] !== theirs[key]) assert.fail(`${label}: #${key} differs ${firstDifference(mine[key], theirs[key])}`);
    }
    return mine;
  }

  for (const [locale, timezoneId, scale] of LOCALES) {
    test(`every element is drawn as from scratch, refresh after refresh, in ${locale} (${timezoneId})`, async () => {
      const p = await pair(locale, timezoneId);
      const full = documents(1, scale);
      const other = documents(2, scale);
      const cut = (n) => Math.round(n * scale);
      try {
        const a = texts(full);
        const b = { ...a, ...texts({ summary: other.summary, decisions: other.decisions, errors: other.errors,
          metrics: other.metrics }) };
        // As a live engine moves them: 100 new decisions (shown at the top),
        // some metric values changed, rows reordered, repeated and dropped,
        // and count objects whose keys come in another order.
        const reversedKeys = (counts) => Object.fromEntries(Object.entries(counts).reverse());
        const moved = { ...a, ...texts({
          summary: { ...full.summary, decision_counts: reversedKeys(full.summary.decision_counts),
            risk_band_counts: reversedKeys(full.summary.risk_band_counts) },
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
        for (const key of Object.keys(again).filter((k) => k !== "topline")) assert.equal(again[key], shownA[key], key);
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
        assert.deepEqual(p.incremental.errors, []);
        assert.deepEqual(p.afresh.errors, []);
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
      for (const side of [p.incremental, p.afresh]) await side.page.click('.tab[data-tab="logs"]');
      const { page } = p.incremental;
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
