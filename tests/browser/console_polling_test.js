"use strict";
// When the console page refreshes and what it shows while answers stall, in
// Chromium against a dashboard whose decision log grows by a line every
// 250 ms, with the page's requests held back by request routing: refreshes
// begin on the timer whether or not earlier ones still wait, an older answer
// is never drawn over a newer one, one request that never comes back stops
// nothing, and a dashboard that answers nothing reads "poll failed" within
// the refresh deadline, with a bounded number of requests waiting, until it
// answers again.

const assert = require("node:assert/strict");
const fs = require("node:fs");
const { describe, test } = require("node:test");
const { sharedConsole, sleep, withConsolePage } = require("./support");

const POLL_MS = 1000;
// The page gives up a refresh that has not settled after three poll periods.
const DEADLINE_MS = 3 * POLL_MS;
// What a busy machine may add to a timer or an answer.
const SLACK_MS = 2000;

// Runs in the page before its script, on the page's own clock: when each
// refresh began (its summary request), how many requests wait at most, and
// every change of the newest decision shown and of the health text.
function recordPage() {
  window.__began = [];
  window.__waiting = 0;
  window.__mostWaiting = 0;
  window.__newest = [];
  window.__health = [];
  const fetchDocument = window.fetch;
  window.fetch = function (resource) {
    if (String(resource).startsWith("/api/summary")) window.__began.push(performance.now());
    window.__waiting++;
    window.__mostWaiting = Math.max(window.__mostWaiting, window.__waiting);
    const settled = () => { window.__waiting--; };
    const answer = fetchDocument.apply(this, arguments);
    answer.then(settled, settled);
    return answer;
  };
  document.addEventListener("DOMContentLoaded", () => {
    const events = document.getElementById("events");
    new MutationObserver(() => {
      const m = /seq-(\d+)/.exec(events.rows.length ? events.rows[0].textContent : "");
      if (m) window.__newest.push([Number(m[1]), performance.now()]);
    }).observe(events, { childList: true, characterData: true, subtree: true });
    const health = document.getElementById("health");
    new MutationObserver(() => window.__health.push([health.textContent, performance.now()]))
      .observe(health, { childList: true, characterData: true, subtree: true });
  });
}

const seen = (page) => page.evaluate(() => ({
  now: performance.now(),
  began: window.__began,
  mostWaiting: window.__mostWaiting,
  newest: window.__newest,
  health: window.__health,
}));

// A generator of numbers in [0, 1) from `seed`, the same on every run.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The longest time, in ms, between two changes of the newest decision shown
// from `from` on (and from the last change to `to`).
function longestStill(newest, from, to) {
  const times = [from, ...newest.map(([, at]) => at).filter((at) => at > from), to];
  let most = 0;
  for (let i = 1; i < times.length; i++) most = Math.max(most, times[i] - times[i - 1]);
  return Math.round(most);
}

describe("console page refreshes while answers stall", { timeout: 240000 }, () => {
  let log = null;
  let seq = 0;
  const run = sharedConsole((r) => {
    log = r.file("decisions.ndjson", "");
    return ["--decision-log", log];
  });
  // The engine at work: a decision every 250 ms, each naming its number.
  const append = () => {
    seq++;
    fs.appendFileSync(log, JSON.stringify({
      ts_ms: 1765800000000 + seq, decision: "allow", matched: true, winning_rule_id: `seq-${seq}`,
    }) + "\n");
  };
  const withGrowingLog = async (body) => {
    const timer = setInterval(append, 250);
    try {
      return await body();
    } finally {
      clearInterval(timer);
    }
  };

  test("under random delays of 0-3 s: refreshes begin every period, the newest row never goes back", async () => {
    await withGrowingLog(() => withConsolePage(run.browser, {}, async ({ page, pageErrors }) => {
      const next = random(29);
      await page.route("**/api/**", async (route) => {
        await sleep(Math.floor(next() * 3000));
        await route.continue().catch(() => {});
      });
      await page.addInitScript(recordPage);
      await page.goto(run.dashboard.url);
      await sleep(12000);
      const s = await seen(page);
      const numbers = s.newest.map(([n]) => n);

      assert.ok(new Set(numbers).size >= 4, `newest rows shown: ${numbers}`);
      assert.deepEqual(numbers, numbers.slice().sort((a, b) => a - b), "the newest row went back");
      // One at a time, each refresh waiting for its slowest answer, would
      // begin about four in these twelve seconds.
      assert.ok(s.began.length >= 9, `refreshes begun in 12 s: ${s.began.length}`);
      assert.deepEqual(pageErrors, []);
    }));
  });

  test("one request that never comes back: new rows keep appearing and the page reads observing", async () => {
    await withGrowingLog(() => withConsolePage(run.browser, {}, async ({ page, pageErrors }) => {
      // The third health request is held until the page is closed.
      let health = 0;
      await page.route("**/api/health", async (route) => {
        if (++health === 3) return;
        await route.continue().catch(() => {});
      });
      await page.addInitScript(recordPage);
      await page.goto(run.dashboard.url);
      await page.waitForFunction(() => window.__began.length >= 3);
      const from = await page.evaluate(() => window.__began[2]);
      await sleep(12000);
      const s = await seen(page);

      const still = longestStill(s.newest, from, s.now);
      // The held refresh and the one after it are a period apart.
      assert.ok(still <= 2 * POLL_MS + SLACK_MS, `the newest row stood still for ${still} ms`);
      assert.deepEqual([...new Set(s.health.map(([text]) => text))], ["observing"]);
      assert.deepEqual(pageErrors, []);
    }));
  });

  test("a dashboard that answers nothing: poll failed within the deadline, requests bounded, then it recovers", async () => {
    await withGrowingLog(() => withConsolePage(run.browser, {}, async ({ page, pageErrors }) => {
      let stalled = false;
      const held = [];
      await page.route("**/api/**", async (route) => {
        if (stalled) {
          held.push(route);
          return;
        }
        await route.continue().catch(() => {});
      });
      await page.addInitScript(recordPage);
      await page.goto(run.dashboard.url);
      await page.waitForFunction(() => document.getElementById("health").textContent === "observing");

      stalled = true;
      const stalledAt = await page.evaluate(() => performance.now());
      await page.waitForFunction(() => document.getElementById("health").textContent === "poll failed",
        null, { timeout: DEADLINE_MS + POLL_MS + 3 * SLACK_MS });
      const failed = await page.evaluate((t) => window.__health.find(([text, at]) => text === "poll failed" && at > t)[1],
        stalledAt);
      const blind = Math.round(failed - stalledAt);
      assert.ok(blind <= DEADLINE_MS + POLL_MS + SLACK_MS,
        `observing shown for ${blind} ms after the dashboard stopped answering`);
      const before = await seen(page);
      const newestBefore = before.newest.length ? before.newest[before.newest.length - 1][0] : 0;

      // However long the stall lasts, the deadline's worth of refreshes wait.
      await sleep(3 * DEADLINE_MS);
      const during = await seen(page);
      assert.ok(during.began.length - before.began.length >= 6, "refreshes kept beginning");
      assert.ok(during.mostWaiting <= 8 * (DEADLINE_MS / POLL_MS + 2),
        `requests waiting at once: ${during.mostWaiting}`);
      assert.equal(await page.textContent("#health"), "poll failed");

      stalled = false;
      for (const route of held) route.continue().catch(() => {});
      await page.waitForFunction((n) => {
        const newest = window.__newest;
        return document.getElementById("health").textContent === "observing" &&
          newest.length && newest[newest.length - 1][0] > n;
      }, newestBefore, { timeout: DEADLINE_MS + POLL_MS + 3 * SLACK_MS });
      assert.deepEqual(pageErrors, []);
    }));
  });
});
