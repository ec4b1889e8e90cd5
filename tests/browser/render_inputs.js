"use strict";
// Fixed documents for the console page and what the page shows of them.
// `documentSet(seed)` builds the eight documents of /api/ at the page's
// maximum sizes from a seeded generator, so every run sees the same bytes;
// the values are chosen to walk every value form through its odd cases
// (strings for numbers, missing and mistyped members, huge, tiny and
// negative figures, values that round to -0, times at and beyond the ends
// of the Date range, ties between integer-like keys, a character of two
// UTF-16 units at a bar label's cut, markup and characters beyond ASCII).

// A small deterministic generator (mulberry32).
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  return { next, int, pick };
}

const ODD_NUMBERS = [
  0, 1, 2, 7, 10, 999, 1000, 1001, 12345, 999999.5, 1e6, 123456789, 2 ** 53, 1e21, 1.5e300,
  0.1, 0.125, 0.005, 0.015, 0.994, 0.995, 0.999, 1.005, 2.675, 1e-7, 33.333333, 66.666666,
  -1, -2.5, -1234.567, -1e9, -0.5e1, "12", " 7.25 ", "abc", "", null, true, false, [], [3], {},
  "1e3", "0x10", "Infinity", "-Infinity", 4.35, 8.345, 1.45, 0.285,
  -0, -0.4, -0.004, -1e-9, "-0.3",
];

function figure(rng) {
  switch (rng.int(4)) {
    case 0: return rng.pick(ODD_NUMBERS);
    case 1: return rng.int(1000);
    case 2: return Math.round(rng.next() * 10 ** rng.int(12)) / 100;
    default: {
      const v = rng.next() * 10 ** (rng.int(12) - 3);
      return rng.int(5) === 0 ? -v : v;
    }
  }
}

// Odd times: missing, zero, fractional, as text, the Date range's two ends
// and times beyond them (the smallest 64-bit integer among them).
const ODD_TIMES = [
  0, null, undefined, "", 1.5, -1000, 86400000, 8.64e15, -8.64e15, 1700000000000.7,
  "1700000000000", 253402300799999, 946684800000, 1711846800000, 1730595600000, -62135596800000,
  8.64e15 + 1, -8.64e15 - 1, 1e300, -9223372036854775808,
];

function time(rng) {
  return rng.int(6) === 0 ? rng.pick(ODD_TIMES) : 1577836800000 + rng.int(315360000) * 1000 + rng.int(1000);
}

const TEXTS = [
  "approve", "decline", "review", "<b>bold</b>", "a & b", "\"quoted\"", "it's", "Zu\u0308rich", "Z\u00fcrich",
  "\u6771\u4eac", "caf\u00e9", "\ud83d\ude80 launch", "  leading", "trailing  ", "tab\there", "", "null", "0",
  "12", "x".repeat(120), "line\nbreak", "<script>window.__x=1</script>", "\u00a0nbsp", "R_MixedCase",
];

function text(rng) {
  switch (rng.int(8)) {
    case 0: return null;
    case 1: return rng.int(100);
    case 2: return true;
    default: return rng.pick(TEXTS);
  }
}

function flag(rng) {
  return rng.pick([true, true, false, false, "true", 1, null, undefined]);
}

// A count object where ties are the rule and the keys are in no sorted
// order, integer-like keys among them: the page keeps the document's order
// among equal counts.
function counts(rng, keys) {
  const out = {};
  for (const k of keys) out[k] = rng.pick([5, 5, 3, 3, 1, 0, "4", 2.5, null, 12345]);
  return out;
}

const DECISION_KEYS = ["review", "1001", "approve", "decline", "999", "manual ", "", "<i>x</i>", "-1", "01",
  "1.5", "4294967295", "\u00e9t\u00e9", "0", "Approve"];
const BAND_KEYS = ["medium", "10", "low", "high", "2", "critical", "\ud83d\udd25", "n/a"];
const CODE_KEYS = ["type_mismatch", "E_PARSE", "404", "missing_column", "null_value", "E&<>", "e_parse",
  "out_of_range", "17", "bad_timestamp", "0x1F"];
const ACTION_KEYS = ["tag", "allow", "9", "review", "deny", "8", "escalate", "\"quoted\""];

// Operators: 29 of them, for the limit of 22, with long keys to cut, an
// ampersand and a character of two UTF-16 units at the cut, and
// integer-like keys.
function operatorCounts(rng) {
  const keys = ["gt", "lt", "eq", "neq", "in", "not_in", "contains", "gte", "lte",
    "abcdefghijklmnopqrstuvwxyzabcdefghijklmn", "x".repeat(24) + "&&tail", "\u00e9".repeat(30),
    "a".repeat(25) + "\ud83d\ude00tail", "starts_with_<b>", "regex_match_with_a_long_name", "between", "exists",
    "missing", "\ud83d\ude80", "within_radius_of_point_km", "a", "b", "7", "c", "d", "3", "e", "f", "g"];
  const out = {};
  for (const k of keys) out[k] = rng.pick([1, 2, 3, 3, 7, 7, 7, 11, 40, 0]);
  return out;
}

const RULE_IDS = Array.from({ length: 30 }, (_, i) => `r_${["amount", "device", "velocity"][i % 3]}_${i}`)
  .concat(["", "<b>r</b>", "\ud83d\ude80r"]);

function decisionRow(rng) {
  return {
    ts_ms: time(rng), matched: flag(rng), decision: text(rng), score: figure(rng), risk_band: text(rng),
    winning_rule_id: rng.pick(RULE_IDS), ruleset_version: rng.pick(["2025.12.7", "v7", "", null, "<v>"]),
    batch_row: rng.int(4096),
  };
}

function history(rng, n) {
  return Array.from({ length: n }, () => ({
    ts_ms: time(rng),
    rps: rng.pick([0, 0, null, undefined, 1500, 1500.5, figure(rng), figure(rng)]),
    total_ms: rng.pick([0, undefined, 2.5, figure(rng)]),
  }));
}

function labels(rng) {
  switch (rng.int(6)) {
    case 0: return {};
    case 1: return null;
    case 2: return { rule_id: rng.pick(RULE_IDS) };
    case 3: return { le: rng.pick(["+Inf", "0.5", "1000.0"]), "x&y": "<z>" };
    case 4: return { cpu: String(rng.int(16)), mode: rng.pick(["idle", "user", "system"]), n: rng.int(9) };
    default: return { device: rng.pick(TEXTS), empty: "" };
  }
}

function yamlText(rng, bytes) {
  const lines = ["# rules version 2025.12.7", "version: 2025.12.7", "rules:"];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block = [
      `  - id: r_${i}`,
      `    description: "flag <field> & 'value' outside \u00e9 range"`,
      `    when:`,
      `      - field: amount`,
      `        op: ${rng.pick(["gt", "lt", "in"])}`,
      `        value: ${rng.int(100000)}`,
      `    action: review  # owner: risk`,
      "\ttabbed: true",
    ];
    lines.push(...block);
    size += block.join("\n").length;
  }
  return lines.join("\n") + "\n";
}

// The eight documents (as objects) for one seed, at the page's maximum
// sizes or past them: 800 decisions, 200 rules, 300 dead letters, 1,000
// benchmark rows (900 drawn), 1,600 metric samples (1,500 drawn), 500 diff
// rows, 200 versions, 180 history points and a YAML text of 200,000 bytes.
// `scale` below 1 shrinks every list.
function documentSet(seed, { scale = 1 } = {}) {
  const rng = generator(seed);
  const n = (count) => Math.max(1, Math.round(count * scale));
  const list = (count, make) => Array.from({ length: n(count) }, make);
  const summary = {
    version: "0.1.0",
    active_ruleset_version: rng.pick(["2025.12.7", "", "<b>v</b>"]),
    last_update_ms: 1765800000000 + rng.int(86400000),
    overview: {
      records_evaluated: figure(rng), records_matched: figure(rng), match_rate: figure(rng),
      records_skipped: figure(rng), batches_evaluated: figure(rng), recent_records_per_sec: figure(rng),
      avg_score_recent: figure(rng),
    },
    timing_ms: { total: figure(rng), evaluation: figure(rng), transpose: figure(rng) },
    history: history(rng, n(180)),
    decision_counts: counts(rng, DECISION_KEYS),
    risk_band_counts: counts(rng, BAND_KEYS),
  };
  const health = {
    sources: ["dead_letter_log", "decision_log", "metrics_url", "results_jsonl", "ruleset"].map((name) => ({
      name, configured: flag(rng), active: flag(rng), location: rng.pick(["/var/log/x.ndjson", "", "<p>"]),
      bytes: figure(rng), last_error: rng.pick(["", "file not found or not readable", "<e>"]),
    })).concat([null, "text"]),
  };
  const decisions = { rows: list(800, () => decisionRow(rng)) };
  const rules = {
    rows: list(200, () => ({
      rule_id: rng.pick(RULE_IDS), fired_total: figure(rng), fire_rate: figure(rng), winning_recent: figure(rng),
    })),
  };
  const errors = {
    code_counts: counts(rng, CODE_KEYS),
    rows: list(300, () => ({
      ts_ms: time(rng), code: rng.pick(CODE_KEYS), column_name: text(rng), message: text(rng),
    })),
  };
  const benchmarks = {
    formats: list(6, () => ({
      format: text(rng), ok: figure(rng), median_engine_rps: figure(rng), median_engine_gib_sec: figure(rng),
    })),
    rows: list(1000, () => ({
      format: rng.pick(["json", "csv", "arrow", "<b>", null]), actual_avg_json_bytes: figure(rng),
      records: figure(rng), batch_size: figure(rng), status: rng.pick(["ok", "skipped", "failed", ""]),
      engine_rps: figure(rng), input_gib_per_sec: figure(rng), p95_ms: figure(rng),
    })),
  };
  const metrics = {
    metrics: list(1600, () => ({
      name: rng.pick(["tallowmere_records_evaluated_total", "node_cpu_seconds_total", "x<y>", ""]),
      value: figure(rng), labels: labels(rng),
    })),
  };
  const ruleset = {
    active_valid: flag(rng), active_rule_count: figure(rng), candidate_configured: flag(rng),
    candidate_valid: flag(rng), candidate_rule_count: figure(rng),
    active_error: rng.pick(["", "", "missing top-level rules:"]), candidate_error: rng.pick(["", "empty rules file"]),
    active_path: rng.pick(["/etc/rules/<active>.yaml", ""]),
    operator_counts: operatorCounts(rng),
    action_counts: counts(rng, ACTION_KEYS),
    active_yaml: rng.int(8) === 0 ? "" : yamlText(rng, 200000 * scale),
    diff_rows: list(500, (_, i) => ({
      line: i * 3 + 1, kind: rng.pick(["changed", "added", "removed", "moved", ""]),
      active: rng.pick(["    value: 1000", "  - id: r_1", "", "\tvalue: <x>", "    op: gt  # & more"]),
      candidate: rng.pick(["      value: 2000", "  - id: r_1", "", "value: 'y'"]),
    })),
    versions: list(200, () => ({
      modified_ms: time(rng), rule_count: figure(rng), valid: flag(rng),
      path: rng.pick(["/etc/rules/history/v1.yaml", "/h/\u00e9t\u00e9 <b>.yaml", ""]),
    })),
  };
  return { summary, health, decisions, rules, errors, benchmarks, metrics, ruleset };
}

// Runs in the page: by id, the markup of every element with an id that
// holds no other (every panel, with its text, tooltips, widths, heights,
// tints and the rows the filter hides; the top line, the health dot and
// text), and under "tabs" which tab and section are active.
function capturePage() {
  const out = {};
  for (const el of document.querySelectorAll("[id]")) {
    if (!el.querySelector("[id]")) out[el.id] = el.outerHTML;
  }
  out.tabs = Array.from(document.querySelectorAll(".tab, .view")).map((e) => e.className).join(" ");
  return out;
}

// Serves the eight documents of `docsFor()` (texts, by name) to `page`;
// the page itself still comes from the dashboard.
async function serveDocuments(page, docsFor) {
  await page.route("**/api/**", (route) => {
    const url = new URL(route.request().url());
    const name = url.pathname.slice("/api/".length);
    const body = docsFor()[name];
    return route.fulfill({ status: 200, contentType: "application/json", body: body === undefined ? "{}" : body });
  });
}

module.exports = { capturePage, documentSet, generator, serveDocuments };
