"use strict";
// The console page in Chromium against a dashboard fed by every kind of
// input: a decision log, a dead-letter log, a real metrics exporter,
// benchmark results, an active and a candidate rules file and a history
// folder. Checks what each tab shows, the filter, the timeline, a screenshot
// of the Overview, and what the page does once the dashboard is gone.

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { describe, test } = require("node:test");
const {
  artifactPath, ndjson, rowTexts, sharedConsole, shownRowTexts, sleep, startExporter, strayRequests,
} = require("./support");

const RED = "rgb(180, 35, 24)";
const GREEN = "rgb(6, 118, 71)";

const DECISIONS = [
  { ts_ms: 1700000000000, ruleset_version: "v7", batch_row: 0, matched: true, decision: "approve",
    score: 0.25, risk_band: "low", winning_rule_id: "r_high_amount" },
  { ts_ms: 1700000001000, ruleset_version: "v7", batch_row: 1, matched: false, decision: "decline",
    score: 0.9, risk_band: "high", winning_rule_id: "r_new_device" },
  { ts_ms: 1700000002000, ruleset_version: "v7", batch_row: 2, matched: true, decision: "approve",
    score: 0.5, risk_band: "medium", winning_rule_id: "r_high_amount" },
];

const DEAD_LETTERS = [
  { ts_ms: 1700000000500, code: "E_PARSE", message: "bad number", source: "batch-1.csv",
    row_index: 4, column_name: "amount" },
  { ts_ms: 1700000001500, code: "E_SCHEMA", message: "missing column", source: "batch-2.csv",
    row_index: 7, column_name: "device_id" },
  { ts_ms: 1700000002500, code: "E_PARSE", message: "bad date", source: "batch-2.csv",
    row_index: 9, column_name: "created_at" },
];

const RESULTS = [
  { format: "json", status: "ok", target_json_bytes: 4096, actual_avg_json_bytes: 4101, records: 20000,
    batch_size: 1000, tallowmere_records_per_sec: 150000, input_mib_per_sec: 2048, p95_batch_latency_ms: 3.25 },
  { format: "json", status: "ok", target_json_bytes: 512, actual_avg_json_bytes: 530, records: 10000,
    batch_size: 500, tallowmere_records_per_sec: 250000, input_mib_per_sec: 1024, p95_batch_latency_ms: 1.5 },
  { format: "csv", status: "skipped", target_json_bytes: 512, actual_avg_json_bytes: 0, records: 10000,
    batch_size: 500 },
];

const ACTIVE_RULES = `version: 7
rules:
  - id: r_high_amount
    field: amount
    op: gt
    value: 1000
    action: review
  - id: r_new_device
    field: device_age_days
    op: lt
    value: 2
    decision: decline
# end of rules
`;

// Lines 1 and 6 change, line 13 is emptied and lines 14 to 18 are new.
const CANDIDATE_RULES = `version: 8
rules:
  - id: r_high_amount
    field: amount
    op: gt
    value: 2000
    action: review
  - id: r_new_device
    field: device_age_days
    op: lt
    value: 2
    decision: decline

  - id: r_velocity
    field: txn_per_hour
    op: gt
    value: 30
    action: review
`;

describe("console page with every input", { timeout: 180000 }, () => {
  const run = sharedConsole(async ({ dir, file }) => {
    fs.mkdirSync(path.join(run.dir, "history"));
    file("history/v6.yaml", "rules:\n  - id: r_high_amount\n    op: gt\n");
    file("history/broken.yaml", "  - id: r_orphan\n");
    // Half a second past the full second: the conversion from the file clock
    // may shift a time by a millisecond.
    fs.utimesSync(path.join(run.dir, "history/v6.yaml"), 1700000000.5, 1700000000.5);
    fs.utimesSync(path.join(run.dir, "history/broken.yaml"), 1690000000.5, 1690000000.5);
    run.exporter = await startExporter({ rules: { r_high_amount: [120, 0.5], r_new_device: [30, 0.125] } });
    return [
      "--decision-log", file("decisions.ndjson", ndjson(DECISIONS)),
      "--dead-letter-log", file("dead_letters.ndjson", ndjson(DEAD_LETTERS)),
      "--metrics-url", run.exporter.url,
      "--results-jsonl", file("results.jsonl", ndjson(RESULTS)),
      "--rules", file("active.yaml", ACTIVE_RULES),
      "--candidate-rules", file("candidate.yaml", CANDIDATE_RULES),
      "--rules-history-dir", path.join(run.dir, "history"),
    ];
  }, {
    page: {
      viewport: { width: 1440, height: 1000 },
      ready: () => document.getElementById("health").textContent === "observing",
    },
  });

  test("Overview: green dot, top line, cards, decision shares, latencies, winning rules", async () => {
    const { page } = run.session;
    assert.equal(await page.$eval("#dot", (d) => getComputedStyle(d).backgroundColor), GREEN);
    assert.match(await page.textContent("#topline"), /^version 0\.1\.0 \| ruleset v7 \| updated \d/);
    const cards = await page.$$eval("#cards .card", (cs) => cs.map((c) =>
      Array.from(c.children).map((e) => e.textContent).join("|")));
    assert.equal(cards.length, 6);
    // The exporter's counters: 1000 evaluated, 250 matched, 3 skipped, 10 batches.
    assert.deepEqual(cards.filter((c) => !c.startsWith("Recent r/s")), [
      "Records|1,000|",
      "Matched|250|25% match",
      "Skipped|3|",
      "Batches|10|",
      "Avg score|0.55|",
    ]);
    assert.deepEqual(await rowTexts(page, "decision-dist"), ["approve|2|66.67%", "decline|1|33.33%"]);
    assert.deepEqual(await rowTexts(page, "top-winning"), ["r_high_amount|2", "r_new_device|1"]);
    const latency = await page.$$eval("#latency .bar-row", (rows) => rows.map((r) => ({
      text: r.querySelector(".bar-label").textContent + "|" + r.querySelector(".bar-value").textContent,
      fill: r.querySelector(".fill").style.width,
    })));
    assert.deepEqual(latency, [
      { text: "total|5 ms", fill: "100%" },
      { text: "evaluation|3 ms", fill: "60%" },
      { text: "transpose|1 ms", fill: "20%" },
    ]);
  });

  test("Event Timeline: events newest first and the facets", async () => {
    const { page } = run.session;
    assert.deepEqual(await rowTexts(page, "events"), [
      "11/14/2023, 10:13:22 PM|yes|approve|0.5|medium|r_high_amount|v7",
      "11/14/2023, 10:13:21 PM|no|decline|0.9|high|r_new_device|v7",
      "11/14/2023, 10:13:20 PM|yes|approve|0.25|low|r_high_amount|v7",
    ]);
    assert.deepEqual(await rowTexts(page, "facet-decision"), ["approve|2|", "decline|1|"]);
    assert.deepEqual(await rowTexts(page, "facet-risk"), ["high|1|", "low|1|", "medium|1|"]);
  });

  test("Rule Fire Rates: rules by fired total and the operator bars", async () => {
    const { page } = run.session;
    assert.deepEqual(await rowTexts(page, "top-rules"), [
      "r_high_amount|120|50%|2",
      "r_new_device|30|12.5%|1",
    ]);
    const bars = await page.$$eval("#operators .bar-row", (rows) => rows.map((r) =>
      r.querySelector(".bar-label").textContent + "|" + r.querySelector(".fill").style.width + "|" +
      r.querySelector(".bar-value").textContent));
    assert.deepEqual(bars, ["gt|100%|1", "lt|100%|1"]);
  });

  test("Ruleset Visualizer: pills, actions, history, YAML and the tinted diff", async () => {
    const { page } = run.session;
    const validation = await page.$$eval("#validation .bar-row", (rows) => rows.map((r) => ({
      text: Array.from(r.children).map((c) => c.textContent).join("|"),
      colour: getComputedStyle(r.querySelector(".pill")).color,
    })));
    assert.deepEqual(validation, [
      { text: "active|valid|2 rules", colour: GREEN },
      { text: "candidate|valid|3 rules", colour: GREEN },
    ]);
    assert.equal(await page.textContent("#validation .validation-line"), path.join(run.dir, "active.yaml"));
    assert.deepEqual(await rowTexts(page, "actions"), ["decline|1|", "review|1|"]);
    assert.deepEqual(await rowTexts(page, "versions"), [
      `11/14/2023, 10:13:20 PM|1|yes|${path.join(run.dir, "history")}/v6.yaml`,
      `7/22/2023, 4:26:40 AM|1|no|${path.join(run.dir, "history")}/broken.yaml`,
    ]);
    assert.equal(await page.textContent("#yaml"), ACTIVE_RULES);
    const diff = await page.$$eval("#diff tr", (rows) => rows.map((r) => [
      Array.from(r.cells).map((c) => c.textContent).join("|"),
      getComputedStyle(r.cells[0]).backgroundColor,
    ]));
    const yellow = "rgb(255, 251, 235)";
    const green = "rgb(236, 253, 243)";
    const red = "rgb(255, 241, 240)";
    assert.deepEqual(diff, [
      ["1|changed|version: 7|version: 8", yellow],
      ["6|changed|    value: 1000|    value: 2000", yellow],
      ["13|removed|# end of rules|", red],
      ["14|added||  - id: r_velocity", green],
      ["15|added||    field: txn_per_hour", green],
      ["16|added||    op: gt", green],
      ["17|added||    value: 30", green],
      ["18|added||    action: review", green],
    ]);
  });

  test("Errors / DLQ: code counts and dead letters newest first", async () => {
    const { page } = run.session;
    assert.deepEqual(await rowTexts(page, "error-counts"), ["E_PARSE|2|", "E_SCHEMA|1|"]);
    assert.deepEqual(await rowTexts(page, "dead-letters"), [
      "11/14/2023, 10:13:22 PM|E_PARSE|created_at|bad date",
      "11/14/2023, 10:13:21 PM|E_SCHEMA|device_id|missing column",
      "11/14/2023, 10:13:20 PM|E_PARSE|amount|bad number",
    ]);
  });

  test("Benchmarks: per-format medians and the matrix rows", async () => {
    const { page } = run.session;
    assert.deepEqual(await rowTexts(page, "by-format"), ["csv|0|0|0", "json|2|200,000|1.5"]);
    assert.deepEqual(await rowTexts(page, "matrix"), [
      "csv|0 B|10,000|500|skipped|0|0|0",
      "json|530 B|10,000|500|ok|250,000|1|1.5",
      "json|4,101 B|20,000|1,000|ok|150,000|2|3.25",
    ]);
  });

  test("System: every source active, raw metrics with their labels", async () => {
    const { page } = run.session;
    // A scrape that a busy machine delays past its budget fails its cycle
    // (seen in the sanitizer build beside other runs): wait for a cycle in
    // which every source was read.
    await page.waitForFunction(() => {
      const rows = Array.from(document.querySelectorAll("#sources tr"));
      return rows.length === 5 && rows.every((r) => r.cells.length > 2 &&
        r.cells[1].textContent === "yes" && r.cells[2].textContent === "yes");
    }, null, { timeout: 30000 }).catch(() => {});
    const sources = await rowTexts(page, "sources");
    assert.deepEqual(sources.map((s) => s.split("|").slice(0, 3).join("|")), [
      "dead_letter_log|yes|yes",
      "decision_log|yes|yes",
      "metrics_url|yes|yes",
      "results_jsonl|yes|yes",
      "ruleset|yes|yes",
    ]);
    assert.ok(sources[2].includes(run.exporter.url), sources[2]);
    const metrics = await rowTexts(page, "raw-metrics");
    assert.ok(metrics.includes("tallowmere_records_evaluated_total|1,000|"), metrics.join("\n"));
    assert.ok(metrics.includes("tallowmere_rule_fired_total|120|rule_id=r_high_amount"), metrics.join("\n"));
    assert.ok(metrics.includes("tallowmere_batch_total_latency_us_bucket|5|le=1000.0"), metrics.join("\n"));
  });

  test("typing a rule id leaves only rows holding it, in every tab; clearing restores them", async () => {
    const { page } = run.session;
    const total = await page.$$eval("tbody tr", (rows) => rows.length);
    await page.fill("#filter", "  R_New_Device ");
    // The filter must also hold across the refreshes that rewrite the tables.
    await sleep(1500);
    const rows = await page.$$eval("tbody tr", (all) => all.map((r) => ({
      shown: r.style.display !== "none",
      has: r.textContent.toLowerCase().includes("r_new_device"),
    })));
    assert.ok(rows.every((r) => r.shown === r.has), "a row is shown exactly when it holds the id");
    assert.deepEqual(await shownRowTexts(page, "top-winning"), ["r_new_device|1"]);
    assert.deepEqual(await shownRowTexts(page, "events"), [
      "11/14/2023, 10:13:21 PM|no|decline|0.9|high|r_new_device|v7",
    ]);
    assert.deepEqual(await shownRowTexts(page, "top-rules"), ["r_new_device|30|12.5%|1"]);
    assert.deepEqual(await shownRowTexts(page, "raw-metrics"), [
      "tallowmere_rule_fired_total|30|rule_id=r_new_device",
      "tallowmere_rule_fire_rate|0.13|rule_id=r_new_device",
    ]);
    assert.deepEqual(await shownRowTexts(page, "decision-dist"), []);
    assert.deepEqual(await shownRowTexts(page, "dead-letters"), []);

    await page.click('.tab[data-tab="rules"]');
    assert.deepEqual(await shownRowTexts(page, "top-rules"), ["r_new_device|30|12.5%|1"]);

    await page.fill("#filter", "");
    assert.equal(await page.$$eval("tbody tr", (all) => all.filter((r) => r.style.display !== "none").length),
      total);
    await page.click('.tab[data-tab="overview"]');
  });

  test("timeline and sparkline follow the history; screenshot of the Overview", async () => {
    const { page } = run.session;
    // The counter has not moved yet: every rate is 0, so the bars are 2 px
    // and the line is drawn from the constant 5 ms total latency, at the top.
    await page.waitForFunction(() => document.querySelectorAll("#timeline span").length >= 3);
    const flat = await page.evaluate(() => ({
      bars: Array.from(document.querySelectorAll("#timeline span")).map((b) => b.style.height),
      tips: Array.from(document.querySelectorAll("#timeline span")).map((b) => b.title),
      points: document.querySelector("#sparkline polyline").getAttribute("points").split(" ")
        .map((p) => p.split(",").map(Number)),
    }));
    assert.ok(flat.bars.every((h) => h === "2px"), flat.bars.join(" "));
    assert.ok(flat.tips.every((t) => t === "0 r/s"), flat.tips.join(" "));
    assert.equal(flat.points.length, flat.bars.length);
    assert.deepEqual(flat.points[0], [0, 5]);
    assert.equal(flat.points[flat.points.length - 1][0], 100);
    assert.ok(flat.points.every(([, y]) => y === 5));

    // Then the engine evaluates records at changing speed.
    for (let i = 1; i <= 12; i++) {
      const v = run.exporter.values();
      run.exporter.set({
        records_evaluated: v.records_evaluated + 200 * (1 + (i % 4)),
        records_matched: v.records_matched + 40 * (i % 3),
      });
      await sleep(250);
    }
    // The rates reach the page with the dashboard's next cycles and the
    // page's next refresh, which on a busy machine may come seconds later.
    await page.waitForFunction(
      () => Array.from(document.querySelectorAll("#timeline span")).some((b) => parseFloat(b.style.height) > 2),
      null, { timeout: 30000 });
    const moving = await page.evaluate(() => ({
      bars: Array.from(document.querySelectorAll("#timeline span")).map((b) => parseFloat(b.style.height)),
      ys: document.querySelector("#sparkline polyline").getAttribute("points").split(" ")
        .map((p) => Number(p.split(",")[1])),
    }));
    assert.equal(Math.max(...moving.bars), 88, "the fastest point fills the strip");
    assert.ok(moving.bars.every((h) => h >= 2 && h <= 88));
    assert.equal(Math.min(...moving.ys), 5, "the largest value sits at y 5");
    assert.ok(moving.ys.every((y) => y >= 5 && y <= 83));

    const shot = artifactPath("console-overview.png");
    await page.screenshot({ path: shot, fullPage: true });
    assert.ok(fs.statSync(shot).size > 10000);
  });

  test("with the dashboard stopped: red dot, poll failed, last data kept; only own requests made", async () => {
    const { page, requests, pageErrors } = run.session;
    await run.dashboard.stop();
    await page.waitForFunction(() => document.getElementById("health").textContent === "poll failed");
    assert.equal(await page.$eval("#dot", (d) => getComputedStyle(d).backgroundColor), RED);
    await sleep(1500);
    assert.equal(await page.textContent("#health"), "poll failed");
    assert.deepEqual(await rowTexts(page, "decision-dist"), ["approve|2|66.67%", "decline|1|33.33%"]);
    assert.equal((await rowTexts(page, "events")).length, 3);
    assert.equal((await rowTexts(page, "matrix")).length, 3);
    assert.match(await page.textContent("#topline"), /^version 0\.1\.0 \| ruleset v7 \| updated \d/);

    assert.deepEqual(strayRequests(requests, run.dashboard.port), []);
    assert.deepEqual(pageErrors, []);
  });
});
