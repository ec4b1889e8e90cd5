"use strict";
// Values too wide for their place on the console page stay within the
// user's reach, in Chromium: a Facets table wider than its panel scrolls
// sideways inside the panel, so that every count can be brought into view
// with the mouse wheel, and its height stays unbounded; a metric card whose
// value the ellipsis cuts carries the whole value as its tooltip. The
// dashboard reads a decision log that holds such values.

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { ndjson, rowTexts, sharedConsole, sleep } = require("./support");

// 120 characters each.
const LONG_DECISION = "decision_" + "d".repeat(111);
const LONG_BAND = "band_" + "b".repeat(115);
// Twelve decisions: their facet table is taller than a 360 px scroll box.
const DECISIONS = [LONG_DECISION, "approve", "decline", "review", "hold", "escalate",
  "defer", "refer", "block", "allow", "flag", "retry"];
const BANDS = [LONG_BAND, "low", "medium", "high"];

// One score of 4e300 among twelve: an average score of about 3.3e299, whose
// two-decimal text is 399 characters long.
const ROWS = DECISIONS.map((decision, i) => ({
  ts_ms: 1700000000000 + i * 1000, ruleset_version: "v1", batch_row: i, matched: true, decision,
  score: i === 0 ? 4e300 : 0, risk_band: BANDS[i % BANDS.length], winning_rule_id: "r1",
}));

// Runs in the page: the count cells of table body `id` that no point of the
// window shows, each as its row's key and the cell's middle, and the
// horizontal scroll offset of the nearest ancestor scrolled sideways.
function hiddenCounts(id) {
  const hidden = [];
  for (const row of document.getElementById(id).rows) {
    const cell = row.cells[1];
    const box = cell.getBoundingClientRect();
    const x = (box.left + box.right) / 2;
    const y = (box.top + box.bottom) / 2;
    const hit = document.elementFromPoint(x, y);
    if (!hit || !cell.contains(hit)) hidden.push(`${row.cells[0].textContent.slice(0, 12)}... at ${Math.round(x)},${Math.round(y)}`);
  }
  let scrolled = 0;
  for (let el = document.getElementById(id); el; el = el.parentElement) scrolled = Math.max(scrolled, el.scrollLeft);
  return { hidden, scrolled };
}

describe("console page keeps long values within reach", { timeout: 120000 }, () => {
  const run = sharedConsole(({ file }) => ["--decision-log", file("decisions.ndjson", ndjson(ROWS))], {
    page: { ready: () => document.querySelectorAll("#facet-decision tr").length === 12 },
  });

  test("every count of both Facets tables comes into view by scrolling its panel sideways", async () => {
    const { page } = run.session;
    await page.click('.tab[data-tab="logs"]');
    try {
      assert.ok((await rowTexts(page, "facet-decision")).includes(`${LONG_DECISION}|1|`));
      assert.deepEqual(await rowTexts(page, "facet-risk"), [`${LONG_BAND}|3|`, "high|3|", "low|3|", "medium|3|"]);
      for (const id of ["facet-decision", "facet-risk"]) {
        const before = await page.evaluate(hiddenCounts, id);
        assert.ok(before.hidden.length > 0, `${id}: the long key pushes its counts out of view`);
        // The wheel turned sideways over the table's first key, as a user
        // scrolls; the browser may scroll in steps.
        const key = await page.$(`#${id} tr:first-child td:first-child`);
        const box = await key.boundingBox();
        await page.mouse.move(box.x + 20, box.y + box.height / 2);
        await page.mouse.wheel(4000, 0);
        let after = await page.evaluate(hiddenCounts, id);
        for (let waited = 0; after.hidden.length && waited < 3000; waited += 100) {
          await sleep(100);
          after = await page.evaluate(hiddenCounts, id);
        }
        assert.deepEqual(after.hidden, [], `${id}: counts out of view after scrolling ${after.scrolled} px`);
      }
    } finally {
      await page.click('.tab[data-tab="overview"]');
    }
  });

  test("a card value cut by the ellipsis has its whole text as the tooltip", async () => {
    const { page } = run.session;
    const avg = await page.$$eval("#cards .card", (cards) => cards.map((c) => {
      const value = c.querySelector(".card-value");
      return { label: c.querySelector(".card-label").textContent, text: value.textContent, title: value.title,
        cut: value.scrollWidth > value.clientWidth };
    }).find((c) => c.label === "Avg score"));
    assert.ok(avg.text.startsWith("333,333,333,333,"), avg.text);
    assert.equal(avg.text.length, 399, "300 digits in groups of three");
    assert.equal(avg.cut, true, "the value is wider than its card");
    assert.equal(avg.title, avg.text);
  });
});
