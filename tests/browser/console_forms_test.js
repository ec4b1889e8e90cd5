"use strict";
// Drawing and value forms of the console page in Chromium: the bar list of
// operators from a real rules file (cut labels, the limit of 22 bars), and
// the timeline and sparkline geometry for chosen histories. For the latter
// the summary document is replaced by a fixed one; every other document
// comes from the real dashboard.

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { sharedConsole, withConsolePage } = require("./support");

// 23 operators: one of 40 letters used 30 times, the others 1 to 22 times;
// the one used once must fall off the list of 22.
const LONG_OP = "abcdefghijklmnopqrstuvwxyzabcdefghijklmn";
// An ampersand at the cut: the label is cut before escaping.
const AMP_OP = "x".repeat(24) + "&&tail";

function rulesWithOperators() {
  const lines = ["rules:"];
  let n = 0;
  const rule = (op) => lines.push(`  - id: r${n++}`, `    op: ${op}`);
  for (let i = 0; i < 30; i++) rule(LONG_OP);
  for (let k = 1; k <= 21; k++) for (let i = 0; i < k; i++) rule(`op_${String(k).padStart(2, "0")}`);
  for (let i = 0; i < 22; i++) rule(AMP_OP);
  return lines.join("\n") + "\n";
}

describe("console value forms and drawing", { timeout: 120000 }, () => {
  const run = sharedConsole(({ file }) => ["--rules", file("rules.yaml", rulesWithOperators())]);

  test("Rule Plan Overview: the 22 largest operators, labels cut to 26 characters, whole key as tooltip", async () => {
    await withConsolePage(run.browser, {}, async ({ page }) => {
      await page.goto(run.dashboard.url);
      await page.waitForSelector("#operators .bar-row", { state: "attached" });
      const bars = await page.$$eval("#operators .bar-row", (rows) => rows.map((r) => ({
        label: r.querySelector(".bar-label").textContent,
        title: r.querySelector(".bar-label").title,
        fill: Math.round(parseFloat(r.querySelector(".fill").style.width) * 100) / 100,
        value: r.querySelector(".bar-value").textContent,
      })));
      assert.equal(bars.length, 22);
      assert.deepEqual(bars[0], { label: LONG_OP.slice(0, 26), title: LONG_OP, fill: 100, value: "30" });
      assert.deepEqual(bars[1], { label: "x".repeat(24) + "&&", title: AMP_OP, fill: 73.33, value: "22" });
      assert.deepEqual(bars.slice(2).map((b) => b.label), Array.from({ length: 20 },
        (_, i) => `op_${String(21 - i).padStart(2, "0")}`));
      assert.ok(!bars.some((b) => b.label === "op_01"), "the smallest of 23 operators is left out");
    });
  });

  test("timeline and sparkline geometry for chosen histories", async () => {
    await withConsolePage(run.browser, {}, async ({ page }) => {
      let history = [];
      let stamp = 0;
      // Each served summary carries its own records count, so the test can
      // tell when the page has drawn it.
      await page.route("**/api/summary", (route) => route.fulfill({
        contentType: "application/json",
        body: JSON.stringify({ version: "0.1.0", overview: { records_evaluated: stamp }, history }),
      }));
      await page.goto(run.dashboard.url);

      const cases = [
        // One point: at x 0; its bar fills the strip.
        { history: [{ rps: 40, total_ms: 1 }], points: [[0, 5]], bars: [[88, "40 r/s"]] },
        // All rates 0: the line follows total_ms, the bars stay at 2 px.
        { history: [{ rps: 0, total_ms: 2 }, { rps: 0, total_ms: 4 }], points: [[0, 44], [100, 5]],
          bars: [[2, "0 r/s"], [2, "0 r/s"]] },
        // Rates fall to 0; a missing rate reads as 0 too.
        { history: [{ rps: 100 }, { rps: 50, total_ms: 9 }, { total_ms: 0 }], points: [[0, 5], [50, 44], [100, 83]],
          bars: [[88, "100 r/s"], [44, "50 r/s"], [2, "0 r/s"]] },
        // Rates below 1: the scale is at least 1.
        { history: [{ rps: 0.5 }, { rps: 0.25 }], points: [[0, 44], [100, 63.5]], bars: [[44, "1 r/s"], [22, "0 r/s"]] },
        // No points: nothing is drawn.
        { history: [], points: null, bars: [] },
      ];
      for (const c of cases) {
        history = c.history;
        stamp += 1;
        await page.waitForFunction((s) => document.querySelector("#cards .card-value")?.textContent === String(s),
          stamp);
        const drawn = await page.evaluate(() => {
          const line = document.querySelector("#sparkline polyline");
          return {
            points: line ? line.getAttribute("points").split(" ").map((p) => p.split(",").map(Number)) : null,
            bars: Array.from(document.querySelectorAll("#timeline span"))
              .map((b) => [parseFloat(b.style.height), b.title]),
            stroke: line ? [getComputedStyle(line).stroke, getComputedStyle(line).strokeWidth,
              getComputedStyle(line).fill] : null,
          };
        });
        const label = JSON.stringify(c.history);
        if (c.points === null) {
          assert.equal(drawn.points, null, label);
        } else {
          assert.equal(drawn.points.length, c.points.length, label);
          drawn.points.forEach(([x, y], i) => {
            assert.ok(Math.abs(x - c.points[i][0]) < 1e-9 && Math.abs(y - c.points[i][1]) < 1e-9,
              `${label}: point ${i} at ${x},${y}`);
          });
          assert.deepEqual(drawn.stroke, ["rgb(37, 99, 235)", "2px", "none"]);
        }
        assert.deepEqual(drawn.bars, c.bars, label);
      }
    });
  });
});
