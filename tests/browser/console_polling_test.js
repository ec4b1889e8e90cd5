"use strict";
// When the console page refreshes, in Chromium against a dashboard whose
// summary answers are held back: one refresh at a time, never an older
// summary drawn after a newer one, the next refresh a second after the
// last one began, or as soon as it settled when it took longer.

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { sharedConsole, sleep, withConsolePage } = require("./support");

// Runs in the page before its script: on the page's own clock, when each
// summary is asked for, and each text the top line shows with when.
function recordRefreshes() {
  window.__asked = [];
  window.__drawn = [];
  const fetchDocument = window.fetch;
  window.fetch = function (resource) {
    if (String(resource).startsWith("/api/summary")) window.__asked.push(performance.now());
    return fetchDocument.apply(this, arguments);
  };
  document.addEventListener("DOMContentLoaded", () => {
    const line = document.getElementById("topline");
    new MutationObserver(() => window.__drawn.push([line.textContent, performance.now()]))
      .observe(line, { childList: true, characterData: true, subtree: true });
  });
}

describe("console page refresh schedule", { timeout: 120000 }, () => {
  const run = sharedConsole(() => []);

  const cases = [
    // Answers past a second, a long one before a short one: two refreshes
    // in flight would draw the second summary before the first.
    { name: "slow answers", delays: [2200, 1100], watchMs: 9000 },
    // Answers well within a second: the period stays one second.
    { name: "quick answers", delays: [400], watchMs: 5500 },
  ];
  for (const c of cases) {
    test(`${c.name}: one refresh at a time, each summary drawn after the older ones`, async () => {
      await withConsolePage(run.browser, {}, async ({ page, pageErrors }) => {
        // Summary n (counted from 1 in the order asked) is held back by
        // delays[(n - 1) % delays.length] and names itself as the version.
        let asked = 0;
        let inFlight = 0;
        let most = 0;
        await page.route("**/api/summary", async (route) => {
          const n = ++asked;
          most = Math.max(most, ++inFlight);
          await sleep(c.delays[(n - 1) % c.delays.length]);
          inFlight--;
          await route.fulfill({ contentType: "application/json", body: JSON.stringify({ version: String(n) }) })
            .catch(() => {});
        });
        await page.addInitScript(recordRefreshes);
        await page.goto(run.dashboard.url);
        await sleep(c.watchMs);
        const seen = await page.evaluate(() => ({ asked: window.__asked, drawn: window.__drawn }));
        const drawn = seen.drawn.map(([text, at]) => [/^version (\d+) \|/.exec(text), at])
          .filter(([m]) => m).map(([m, at]) => ({ n: Number(m[1]), at }));
        const numbers = drawn.map((d) => d.n);

        assert.ok(drawn.length >= 3, `summaries drawn: ${numbers}`);
        assert.deepEqual(numbers, numbers.slice().sort((a, b) => a - b), "an older summary drawn after a newer one");
        assert.equal(most, 1, "summaries asked for while one was held back");
        // Each drawn summary's refresh is followed by the next one a second
        // after it began, or as soon as it was drawn when that came later.
        const late = drawn.filter((d) => d.n < seen.asked.length).map((d) => {
          const due = Math.max(seen.asked[d.n - 1] + 1000, d.at);
          return Math.round(seen.asked[d.n] - due);
        });
        assert.ok(late.length >= 2 && late.every((ms) => ms >= -20 && ms <= 300),
          `the next refreshes began this many ms after they were due: ${late}`);
        assert.deepEqual(pageErrors, []);
      });
    });
  }
});
