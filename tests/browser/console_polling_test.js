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
// How long a test waits for the changes of the newest row it needs: on a
// busy machine the page may draw far less often than it refreshes.
const CHANGES_WAIT_MS = 60000;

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

// Waits until the page has shown `count` different newest decisions after
// the time `from` on its clock, and gives what the page recorded; fails
// with what it saw when that takes longer than CHANGES_WAIT_MS.
async function waitForNewest(page, count, from) {
  const enough = ([n, t]) => new Set(window.__newest.filter(([, at]) => at > t).map(([seq]) => seq)).size >= n;
  await page.waitForFunction(enough, [count, from], { polling: 100, timeout: CHANGES_WAIT_MS })
    .catch(() => {});
  const s = await seen(page);
  const shown = s.newest.filter(([, at]) => at > from).map(([n]) => n);
  assert.ok(new Set(shown).size >= count,
    `newest rows shown in ${CHANGES_WAIT_MS} ms: ${shown} (${s.began.length} refreshes begun)`);
  return s;
}

// The median time, in ms, between two changes of the newest decision shown
// after `from`, counting from `from`.
function medianStill(newest, from) {
  const times = [from, ...newest.map(([, at]) => at).filter((at) => at > from)];
  const gaps = times.slice(1).map((at, i) => at - times[i]).sort((a, b) => a - b);
  return Math.round(gaps[Math.floor(gaps.length / 2)]);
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
      // A refresh drawn makes older ones moot, and one that waits past the
      // deadline fails, so only some refreshes draw: wait for six changes.
      const s = await waitForNewest(page, 6, 0);
      const numbers = s.newest.map(([n]) => n);

      assert.deepEqual(numbers, numbers.slice().sort((a, b) => a - b), "the newest row went back");
      // One at a time, each refresh waiting for its slowest answer (about
      // 2.7 s of 8 delays), would begin about 0.4 a period.
      const periods = (s.now - s.began[0]) / POLL_MS;
      assert.ok(s.began.length >= 0.7 * periods,
        `refreshes begun in ${Math.round(periods)} periods: ${s.began.length}`);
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
      // Waiting for the held refresh, no new row would come at all.
      const s = await waitForNewest(page, 8, from);

      // The held refresh and the one after it are a period apart; a busy
      // machine may delay one draw or another, not most of them.
      const still = medianStill(s.newest, from);
      assert.ok(still <= 2 * POLL_MS + SLACK_MS, `the newest row stood still for a median of ${still} ms`);
      // The held refresh fails when no later one is drawn before its
      // deadline (a later one took over two periods on a busy machine), and
      // so may the first when its answers take that long (a sanitizer build
      // on a busy machine): "poll failed" once at most, and "observing"
      // again with the next draw.
      const spells = s.health.map(([text]) => text).filter((text, i, all) => i === 0 || text !== all[i - 1]);
      assert.ok(["observing", "observing,poll failed,observing", "poll failed,observing"]
        .includes(String(spells)), `the status read: ${spells.join(", ")}`);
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
