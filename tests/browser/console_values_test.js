"use strict";
// The console page shows odd values as the documents give them, each
// checked in Chromium: ties in count tables and bar lists in the document's
// key order, integer-like keys too; bar labels cut at whole characters; no
// "-0"; leading blanks of the diff's YAML lines kept; no "Invalid Date";
// and the Facets tables' cells padded like every other table cell. The
// documents come from a real dashboard fed by files that hold such values;
// a few cases that no file can produce are served to the page directly.

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { rowTexts, sharedConsole, withConsolePage } = require("./support");

// -99999999999999999999 in a log is read as the smallest 64-bit integer,
// a time that a browser's Date cannot hold.
const FAR_PAST = "-99999999999999999999";

const DECISION_LOG = [
  `{"ts_ms":${FAR_PAST},"ruleset_version":"v1","batch_row":0,"matched":true,"decision":"10",` +
    `"score":-0,"risk_band":"3","winning_rule_id":"r1"}`,
  `{"ts_ms":1700000000000,"ruleset_version":"v1","batch_row":1,"matched":false,"decision":"9",` +
    `"score":-0.001,"risk_band":"20","winning_rule_id":"r2"}`,
].join("\n") + "\n";

const DEAD_LETTERS = [
  ["E0", 1700000000000], ["E0", 1700000001000], ["E0", 1700000002000],
  ["1001", 1700000003000], ["999", 1700000004000], ["E1", 1700000005000],
  ["E1", 1700000006000], ["999", 1700000007000], ["1001", null],
].map(([code, ts]) => `{"ts_ms":${ts === null ? FAR_PAST : ts},"code":"${code}","message":"m ${code}",` +
  `"source":"s","row_index":1,"column_name":"c"}`).join("\n") + "\n";

const EMOJI = "\u{1F600}";
// 25 letters and an emoji: the 26th character takes two UTF-16 units.
const CUT_OP = "a".repeat(25) + EMOJI + "tail";
const EMOJI_OP = EMOJI + EMOJI + "b".repeat(30);

const ACTIVE = `rules:
  - id: r1
    op: 10
    action: 9
  - id: r2
    op: 9
    action: 10
  - id: r3
    op: ${CUT_OP}
  - id: r4
    op: ${EMOJI_OP}
`;
// Line 3 differs from the active file only in its indentation.
const CANDIDATE = ACTIVE.replace("    op: 10\n", "      op: 10\n");

describe("console page shows the values the documents give", { timeout: 120000 }, () => {
  const run = sharedConsole(({ file }) => [
    "--decision-log", file("decisions.ndjson", DECISION_LOG),
    "--dead-letter-log", file("dead_letters.ndjson", DEAD_LETTERS),
    "--rules", file("active.yaml", ACTIVE),
    "--candidate-rules", file("candidate.yaml", CANDIDATE),
  ], { page: { ready: () => document.querySelectorAll("#dead-letters tr").length === 9 } });

  // Runs `body` on a page whose documents are `docs` (texts by name), the
  // page itself from the dashboard, once `ready` holds in it; closes the page
  // afterwards.
  function withServedPage(docs, ready, body) {
    return withConsolePage(run.browser, {}, async (opened) => {
      await opened.page.route("**/api/**", (route) => {
        const name = new URL(route.request().url()).pathname.slice("/api/".length);
        return route.fulfill({ contentType: "application/json", body: docs[name] || "{}" });
      });
      await opened.page.goto(run.dashboard.url);
      await opened.page.waitForFunction(ready);
      return body(opened);
    });
  }

  test("1. equal counts keep the document's key order, integer-like keys too", async () => {
    const { page } = run.session;
    // The dashboard writes every count object in its keys' byte order.
    assert.deepEqual(await rowTexts(page, "error-counts"), ["E0|3|", "1001|2|", "999|2|", "E1|2|"]);
    assert.deepEqual(await rowTexts(page, "decision-dist"), ["10|1|50%", "9|1|50%"]);
    assert.deepEqual(await rowTexts(page, "facet-decision"), ["10|1|", "9|1|"]);
    assert.deepEqual(await rowTexts(page, "facet-risk"), ["20|1|", "3|1|"]);
    assert.deepEqual(await rowTexts(page, "actions"), ["10|1|", "9|1|"]);
    const bars = await page.$$eval("#operators .bar-label", (ls) => ls.map((l) => l.title));
    assert.deepEqual(bars, ["10", "9", CUT_OP, EMOJI_OP]);

    // Any document's order, whatever its layout: blanks between the tokens,
    // keys written with escapes, a key given twice (its first place counts,
    // as for every other key), a nested object and strings that look like
    // keys before the counts.
    const summary = `{ "version" : "0.1.0", "overview": {"x": {"decision_counts": {"0": 9}}},
      "note": "\\"decision_counts\\":{\\"0\\":9}",
      "decision_counts" : { "b" : 1, "10":1 , "a":1,"9" : 1, "\\u0031\\u0031": 1, "10": 1, "0": 2 },
      "risk_band_counts": {"2": 1, "1": 1, "x\\"y": 1, "-1": 1, "4294967295": 1, "4294967294": 1} }`;
    const drawn = () => document.querySelectorAll("#facet-risk tr").length === 6;
    await withServedPage({ summary }, drawn, async ({ page: served }) => {
      assert.deepEqual(await rowTexts(served, "facet-decision"), ["0|2|", "b|1|", "10|1|", "a|1|", "9|1|", "11|1|"]);
      assert.deepEqual(await rowTexts(served, "facet-risk"),
        ["2|1|", "1|1|", "x\"y|1|", "-1|1|", "4294967295|1|", "4294967294|1|"]);
    });
  });

  test("2. a bar label is cut after 26 whole characters", async () => {
    const labels = await run.session.page.$$eval("#operators .bar-label", (ls) => ls.map((l) => [l.textContent, l.title]));
    assert.deepEqual(labels.slice(2), [
      ["a".repeat(25) + EMOJI, CUT_OP],
      [EMOJI + EMOJI + "b".repeat(24), EMOJI_OP],
    ]);
  });

  test("3. zero and values that round to zero show 0, never -0", async () => {
    const { page } = run.session;
    // Scores -0 and -0.001; their mean -0.0005 is the Avg score card.
    assert.deepEqual((await rowTexts(page, "events")).map((r) => r.split("|")[3]), ["0", "0"]);
    const avg = await page.$$eval("#cards .card", (cs) => cs.map((c) => c.textContent))
      .then((cs) => cs.find((c) => c.startsWith("Avg score")));
    assert.equal(avg, "Avg score0");

    const summary = JSON.stringify({ overview: { records_evaluated: -0.4, records_matched: -0.5,
      match_rate: -0.00001, recent_records_per_sec: -0.2, avg_score_recent: -0.004 },
      timing_ms: { total: -0.001 } });
    const rules = JSON.stringify({ rows: [{ rule_id: "r", fired_total: -0.3, fire_rate: -0.00004, winning_recent: -0 }] });
    const drawn = () => document.querySelectorAll("#top-rules tr td").length === 4;
    await withServedPage({ summary, rules }, drawn, async ({ page: served }) => {
      const cards = await served.$$eval("#cards .card", (cs) => cs.map((c) =>
        Array.from(c.children).map((e) => e.textContent).join("|")));
      assert.deepEqual(cards, ["Records|0|", "Matched|0|0% match", "Skipped|0|", "Batches|0|", "Recent r/s|0|",
        "Avg score|0|"]);
      assert.equal(await served.textContent("#latency .bar-value"), "0 ms");
      assert.deepEqual(await rowTexts(served, "top-rules"), ["r|0|0%|0"]);
    });
  });

  test("4. the diff's YAML lines keep their leading blanks", async () => {
    const { page } = run.session;
    await page.click('.tab[data-tab="ruleset"]');
    try {
      // innerText is the text as rendered, blanks collapsed or not.
      const shown = await page.$$eval("#diff tr", (rows) => rows.map((r) => Array.from(r.cells).map((c) => c.innerText)));
      assert.deepEqual(shown, [["3", "changed", "    op: 10", "      op: 10"]]);
      // Where the first letter of each line is drawn, from its cell's edge.
      const starts = await page.$$eval("#diff td.mono", (cells) => cells.map((c) => {
        const range = document.createRange();
        const at = c.firstChild.data.search(/\S/);
        range.setStart(c.firstChild, at);
        range.setEnd(c.firstChild, at + 1);
        return range.getBoundingClientRect().left - c.getBoundingClientRect().left;
      }));
      assert.ok(starts[0] > 20 && starts[1] > starts[0] + 10, `the letters start after the blanks: ${starts}`);
    } finally {
      await page.click('.tab[data-tab="overview"]');
    }
  });

  test("5. a time the browser cannot represent shows the empty text", async () => {
    const { page } = run.session;
    const events = await rowTexts(page, "events");
    assert.deepEqual(events.map((r) => r.split("|")[0]), ["11/14/2023, 10:13:20 PM", ""]);
    const letters = await rowTexts(page, "dead-letters");
    assert.equal(letters[0].split("|")[0], "");
    assert.equal(letters[1].split("|")[0], "11/14/2023, 10:13:27 PM");

    // The ends of the Date range, just inside and just outside.
    const summary = JSON.stringify({ version: "x", last_update_ms: -9223372036854775808 });
    const ruleset = JSON.stringify({ versions: [8.64e15, 8.64e15 + 1, -8.64e15, -8.64e15 - 1, 1e300]
      .map((t) => ({ modified_ms: t, path: String(t) })) });
    const drawn = () => document.getElementById("topline").textContent.startsWith("version x");
    await withServedPage({ summary, ruleset }, drawn, async ({ page: served }) => {
      assert.equal(await served.textContent("#topline"), "version x | ruleset unknown | updated ");
      assert.deepEqual((await rowTexts(served, "versions")).map((r) => r.split("|")[0]), [
        // Chromium writes the year 271822 before the common era without its era.
        "9/13/275760, 12:00:00 AM", "", "4/20/271822, 12:00:00 AM", "", "",
      ]);
    });
  });

  test("6. the Facets tables' cells are padded 7 px by 8 px like every table cell", async () => {
    const { page } = run.session;
    await page.click('.tab[data-tab="logs"]');
    try {
      const padding = await page.evaluate(() => [
        "#facet-decision td", "#facet-risk td", "#events td", "#decision-dist td",
      ].map((s) => getComputedStyle(document.querySelector(s)).padding));
      assert.deepEqual(padding, ["7px 8px", "7px 8px", "7px 8px", "7px 8px"]);
    } finally {
      await page.click('.tab[data-tab="overview"]');
    }
  });
});
