"use strict";
// When the console page refreshes, in Chromium against a dashboard whose
// summary answers are held back: one refresh at a time, never an older
// summary drawn after a newer one, the next refresh a second after the
// last one began, or as soon as it settled when it took longer.

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { sharedConsole, sleep, withConsolePage } = require("./support");

// Runs in the page before its script: every text that the top line shows.
function recordTopLine() {
  window.__drawn = [];
  document.addEventListener("DOMContentLoaded", () => {
    const line = document.getElementById("topline");
    new MutationObserver(() => window.__drawn.push(line.textContent))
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
        const asked = [];
        let inFlight = 0;
        let most = 0;
        await page.route("**/api/summary", async (route) => {
          const n = asked.length + 1;
          const delay = c.delays[(n - 1) % c.delays.length];
          asked.push({ at: Date.now(), delay });
          most = Math.max(most, ++inFlight);
          await sleep(delay);
          inFlight--;
          await route.fulfill({ contentType: "application/json", body: JSON.stringify({ version: String(n) }) })
            .catch(() => {});
        });
        await page.addInitScript(recordTopLine);
        await page.goto(run.dashboard.url);
        await sleep(c.watchMs);
        const drawn = (await page.evaluate(() => window.__drawn))
          .map((t) => /^version (\d+) \|/.exec(t)).filter(Boolean).map((m) => Number(m[1]));

        assert.ok(drawn.length >= 3, `summaries drawn: ${drawn}`);
        assert.deepEqual(drawn, drawn.slice().sort((a, b) => a - b), "an older summary drawn after a newer one");
        assert.equal(most, 1, "summaries asked for while one was held back");
        // From the start of one refresh to the start of the next: a second,
        // or the time the last one took when that was longer. Taken over the
        // whole run, as one request may reach the route later than another.
        const gaps = asked.slice(1).map((a, i) => a.at - asked[i].at);
        const span = gaps.reduce((sum, gap) => sum + gap, 0);
        const want = asked.slice(0, -1).reduce((sum, a) => sum + Math.max(1000, a.delay), 0);
        assert.ok(span >= want - 100 && span <= want + 150 * gaps.length,
          `${gaps.length + 1} refreshes began over ${span} ms, not ${want}: ${gaps}`);
        assert.deepEqual(pageErrors, []);
      });
    });
  }
});
