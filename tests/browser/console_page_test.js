"use strict";
// The console page in Chromium against a dashboard with no input configured:
// the page text itself, the state before the first refresh, the empty
// states, tab switching, the narrow layout and the timeline geometry.

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { httpGet, rowTexts, sharedConsole, strayRequests, withConsolePage } = require("./support");

const RED = "rgb(180, 35, 24)";
const GREY = "rgb(152, 162, 179)";

describe("console page without inputs", { timeout: 120000 }, () => {
  const run = sharedConsole(() => []);

  test("page is one ASCII HTML text, the same for any query string", async () => {
    const plain = await httpGet(run.dashboard.port, "/");
    const queried = await httpGet(run.dashboard.port, "/?tab=rules&x=%3Cb%3E");
    assert.equal(plain.status, 200);
    assert.equal(plain.headers["content-type"], "text/html; charset=utf-8");
    assert.equal(queried.status, 200);
    assert.ok(plain.body.equals(queried.body), "a query string changed the page");
    const high = plain.body.findIndex((b) => b > 0x7f);
    assert.equal(high, -1, `byte above 0x7f at offset ${high}`);
    const text = plain.body.toString("latin1");
    assert.match(text, /<title>Tallowmere Console<\/title>/);
    // Self-contained: no markers left over, no external script, sheet or image.
    assert.doesNotMatch(text, /CONSOLE_(CSS|JS)/);
    assert.doesNotMatch(text, /<link\b|<script[^>]+src=|<img\b|@import|url\(/i);
  });

  test("before the first refresh: Loading..., grey dot, starting, Overview active, nothing rendered", async () => {
    await withConsolePage(run.browser, {}, async ({ page, requests, pageErrors }) => {
      // Hold every document until the first state has been looked at.
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await page.route("**/api/**", async (route) => {
        await held;
        await route.continue().catch(() => {});
      });
      // The page as its first refresh begins, taken at its first request:
      // a refresh that waits past its deadline fails, which on a busy
      // machine may come before the test could look otherwise.
      await page.addInitScript(() => {
        const fetchDocument = window.fetch;
        window.fetch = function () {
          if (!window.__first) {
            const filter = document.getElementById("filter");
            window.__first = {
              topline: document.getElementById("topline").textContent,
              health: document.getElementById("health").textContent,
              dot: getComputedStyle(document.getElementById("dot")).backgroundColor,
              tab: document.querySelector(".tab.active").textContent,
              views: [...document.querySelectorAll(".view")]
                .filter((v) => getComputedStyle(v).display !== "none").map((v) => v.id),
              cards: document.querySelectorAll("#cards > *").length,
              rows: document.querySelectorAll("tbody tr").length,
              filter: [filter.value, filter.getAttribute("placeholder")],
            };
          }
          return fetchDocument.apply(this, arguments);
        };
      });
      await page.goto(run.dashboard.url);
      await page.waitForFunction(() => window.__first);
      assert.deepEqual(await page.evaluate(() => window.__first), {
        topline: "Loading...",
        health: "starting",
        dot: GREY,
        tab: "Overview",
        views: ["overview"],
        cards: 0,
        rows: 0,
        filter: ["", "Filter visible tables by decision, rule, error, or source"],
      });

      release();
      await page.waitForFunction(() => document.getElementById("health").textContent !== "starting");
      // The first refresh asks for the eight documents, the rows with the page's limits.
      const asked = requests.map((u) => new URL(u)).filter((u) => u.pathname.startsWith("/api/"))
        .slice(0, 8).map((u) => u.pathname + u.search);
      assert.deepEqual(asked.sort(), ["/api/benchmarks", "/api/decisions?limit=800", "/api/errors?limit=300",
        "/api/health", "/api/metrics", "/api/rules?limit=200", "/api/ruleset", "/api/summary"]);
      assert.deepEqual(strayRequests(requests, run.dashboard.port), []);
      assert.deepEqual(pageErrors, []);
    });
  });

  test("no input: red dot, no active sources, zero cards and every empty state", async () => {
    await withConsolePage(run.browser, {}, async ({ page, requests, pageErrors }) => {
      await page.goto(run.dashboard.url);
      await page.waitForFunction(() => document.getElementById("health").textContent === "no active sources");
      assert.equal(await page.$eval("#dot", (d) => getComputedStyle(d).backgroundColor), RED);
      assert.match(await page.textContent("#topline"), /^version 0\.1\.0 \| ruleset unknown \| updated \S/);

      const cards = await page.$$eval("#cards .card", (cs) => cs.map((c) => [
        c.querySelector(".card-label").textContent,
        c.querySelector(".card-value").textContent,
        c.querySelector(".card-hint").textContent,
      ]));
      assert.deepEqual(cards, [
        ["Records", "0", ""],
        ["Matched", "0", "0% match"],
        ["Skipped", "0", ""],
        ["Batches", "0", ""],
        ["Recent r/s", "0", ""],
        ["Avg score", "0", ""],
      ]);

      const empty = {
        "decision-dist": "No data",
        "top-winning": "No winning rules observed",
        "events": "No decision log rows",
        "facet-decision": "No data",
        "facet-risk": "No data",
        "top-rules": "No rule metrics yet",
        "actions": "No data",
        "versions": "No version directory configured",
        "diff": "No candidate diff. Start with --candidate-rules PATH.",
        "error-counts": "No data",
        "dead-letters": "No dead-letter rows",
        "by-format": "No benchmark data",
        "raw-metrics": "No metrics endpoint configured or reachable",
      };
      for (const [id, text] of Object.entries(empty)) {
        assert.deepEqual(await rowTexts(page, id), [text], id);
      }
      // These two tables have no empty-state message.
      assert.deepEqual(await rowTexts(page, "matrix"), []);
      assert.deepEqual(await rowTexts(page, "sources"), [
        "dead_letter_log|no|no||0|",
        "decision_log|no|no||0|",
        "metrics_url|no|no||0|",
        "results_jsonl|no|no||0|",
        "ruleset|no|no||0|",
      ]);

      assert.equal(await page.textContent("#operators"), "No data");
      assert.equal(await page.textContent("#yaml"), "No active rules YAML configured. Start with --rules PATH.");
      assert.equal(await page.textContent("#validation .validation-line"), "No rules path configured");
      const validation = await page.$$eval("#validation .bar-row", (rows) => rows.map((r) => ({
        text: Array.from(r.children).map((c) => c.textContent).join("|"),
        pill: r.querySelector(".pill").className,
        colour: getComputedStyle(r.querySelector(".pill")).color,
      })));
      assert.deepEqual(validation.map((v) => v.text), ["active|invalid|0 rules", "candidate|none|0 rules"]);
      assert.equal(validation[0].colour, RED);
      assert.equal(validation[1].pill, "pill", "the none pill carries no colour");

      // No input yields no history: timeline and sparkline stay empty.
      assert.equal(await page.$$eval("#timeline > *", (b) => b.length), 0);
      assert.equal(await page.$$eval("#sparkline > *", (b) => b.length), 0);

      assert.deepEqual(strayRequests(requests, run.dashboard.port), []);
      assert.deepEqual(pageErrors, []);
    });
  });

  test("a tab button shows its section alone and highlights itself", async () => {
    await withConsolePage(run.browser, {}, async ({ page }) => {
      await page.goto(run.dashboard.url);
      const tabs = await page.$$eval(".tab", (bs) => bs.map((b) => [b.textContent, b.dataset.tab]));
      assert.deepEqual(tabs, [
        ["Overview", "overview"],
        ["Event Timeline", "logs"],
        ["Rule Fire Rates", "rules"],
        ["Ruleset Visualizer", "ruleset"],
        ["Errors / DLQ", "errors"],
        ["Benchmarks", "benchmarks"],
        ["System", "system"],
      ]);
      for (const [label, section] of [...tabs.slice(1), tabs[0]]) {
        await page.click(`.tab[data-tab="${section}"]`);
        const state = await page.evaluate(() => ({
          shown: Array.from(document.querySelectorAll(".view"))
            .filter((s) => getComputedStyle(s).display !== "none").map((s) => s.id),
          active: Array.from(document.querySelectorAll(".tab.active")).map((b) => b.textContent),
          colour: getComputedStyle(document.querySelector(".tab.active")).backgroundColor,
        }));
        assert.deepEqual(state.shown, [section], label);
        assert.deepEqual(state.active, [label]);
        assert.equal(state.colour, "rgb(57, 64, 80)");
      }
    });
  });

  test("wide window: 214 px sticky navigation beside 12-column rows", async () => {
    await withConsolePage(run.browser, { width: 1400 }, async ({ page }) => {
      await page.goto(run.dashboard.url);
      await page.waitForSelector("#cards .card");
      const layout = await page.evaluate(() => {
        const side = document.querySelector(".side");
        const cards = Array.from(document.querySelectorAll("#cards .card"));
        return {
          side: side.getBoundingClientRect().width,
          position: getComputedStyle(side).position,
          cardTops: new Set(cards.map((c) => Math.round(c.getBoundingClientRect().top))).size,
          filter: getComputedStyle(document.getElementById("filter")).minWidth,
          header: document.querySelector(".top").getBoundingClientRect().height,
        };
      });
      assert.equal(layout.side, 214);
      assert.equal(layout.position, "sticky");
      assert.equal(layout.cardTops, 1, "the six cards share one line");
      assert.equal(layout.filter, "360px");
      assert.equal(layout.header, 50);
    });
  });

  test("at 1100 px: navigation above the content with buttons side by side, panels two columns wide", async () => {
    await withConsolePage(run.browser, { width: 1100 }, async ({ page }) => {
      await page.goto(run.dashboard.url);
      await page.waitForSelector("#cards .card");
      const layout = await page.evaluate(() => {
        const side = document.querySelector(".side");
        const main = document.querySelector(".main");
        const buttons = Array.from(document.querySelectorAll(".tab")).slice(0, 2)
          .map((b) => b.getBoundingClientRect());
        const row = document.getElementById("cards");
        const card = row.querySelector(".card");
        return {
          position: getComputedStyle(side).position,
          navAbove: side.getBoundingClientRect().bottom <= main.getBoundingClientRect().top,
          buttonsSideBySide: buttons[0].top === buttons[1].top && buttons[0].right < buttons[1].left,
          columns: getComputedStyle(row).gridTemplateColumns.split(" ").length,
          cardSpansRow: Math.abs(card.getBoundingClientRect().width - row.getBoundingClientRect().width) < 1,
          filter: getComputedStyle(document.getElementById("filter")).minWidth,
        };
      });
      assert.deepEqual(layout, {
        position: "static",
        navAbove: true,
        buttonsSideBySide: true,
        columns: 2,
        cardSpansRow: true,
        filter: "180px",
      });
    });
  });
});
