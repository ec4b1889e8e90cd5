"use strict";

// The console polls the eight documents of /api/ once a second and rewrites
// the panels from them. What it shows is the document itself: the active
// tab, the filter text and what the latest refresh wrote. Beside it the page
// keeps only what spares work without changing what a refresh shows: the
// formatters, what each panel was last given and the last parsed document
// of each kind with the text it came from.

// The documents, in the order they are asked for: name, path and, for the
// documents of rows, the most rows asked for. bench/run reads the requests
// from this table: keep each entry on one line, in this form.
var DOCUMENTS = [
  { name: "summary", path: "/api/summary" },
  { name: "health", path: "/api/health" },
  { name: "decisions", path: "/api/decisions", limit: 800 },
  { name: "rules", path: "/api/rules", limit: 200 },
  { name: "errors", path: "/api/errors", limit: 300 },
  { name: "benchmarks", path: "/api/benchmarks" },
  { name: "metrics", path: "/api/metrics" },
  { name: "ruleset", path: "/api/ruleset" }
];

// The poll period, and the most that the panels draw.
var POLL_MS = 1000;
var MATRIX_ROWS = 900;
var METRIC_ROWS = 1500;
var WINNING_RULES = 20;
var OPERATOR_BARS = 22;
var BAR_LABEL_CHARS = 26;

// The drawing areas of the Event Timeline, as the page's style and markup
// size them: the sparkline's view box, with the line kept off its top and
// bottom edges, and the bar strip.
var SPARK_WIDTH = 100;
var SPARK_HEIGHT = 88;
var SPARK_MARGIN = 5;
var STRIP_HEIGHT = 88;

function $(id) { return document.getElementById(id); }

// Missing or mistyped members never stop the rendering: they read as an
// empty object, an empty array, 0 or the empty text.
function obj(v) { return v !== null && typeof v === "object" && !Array.isArray(v) ? v : {}; }
function arr(v) { return Array.isArray(v) ? v : []; }
function num(v) {
  var n = Number(v);
  return isFinite(n) ? n : 0;
}
function str(v) {
  if (v === null || v === undefined) return "";
  return typeof v === "string" ? v : String(v);
}

// Turns the five characters that HTML gives a meaning into references, so
// that no input text can become markup.
function esc(v) {
  return str(v).replace(/[&<>"']/g, function (c) {
    return { "&": "&amp;", "<": "&lt;", ">": "&gt;", "\"": "&quot;", "'": "&#39;" }[c];
  });
}

// The formatters of the value forms. Each Intl formatter is made with the
// options that toLocaleString takes for the same form, so it gives the same
// text, but building one costs many times more than formatting a value with
// it: they serve every value of a refresh. Each refresh makes them afresh,
// so that a change of the browser's locale or time zone shows at that
// refresh, and keeps the earlier ones (the same object) while they format
// alike.
var forms = null;

function useForms() {
  var fresh = makeForms();
  var key = [fresh.whole, fresh.two, fresh.dateTime, fresh.timeOfDay].map(function (f) {
    return JSON.stringify(f.resolvedOptions());
  }).join(" ");
  if (!forms || forms.key !== key) {
    fresh.key = key;
    forms = fresh;
  }
}

// A zero value shows as 0: "negative" gives the minus sign to negative
// values other than -0 and those that round to it, as "auto" gives it to
// every negative value.
function makeForms() {
  return {
    whole: new Intl.NumberFormat(undefined, { maximumFractionDigits: 0, signDisplay: "negative" }),
    two: new Intl.NumberFormat(undefined, { maximumFractionDigits: 2, signDisplay: "negative" }),
    // The fields that Date.prototype.toLocaleString and toLocaleTimeString
    // show when given no options.
    dateTime: new Intl.DateTimeFormat(undefined, {
      year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", second: "numeric"
    }),
    timeOfDay: new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "numeric", second: "numeric" })
  };
}

function whole(v) {
  return forms.whole.format(Math.round(num(v)));
}

function two(v) {
  return forms.two.format(num(v));
}

// The most milliseconds from the epoch, either way, that a Date holds. A
// time beyond them, like a missing one, gives the empty text.
var DATE_RANGE_MS = 8.64e15;

function dateTime(ms) {
  var t = num(ms);
  return t && Math.abs(t) <= DATE_RANGE_MS ? forms.dateTime.format(t) : "";
}

function timeOfDay(ms) {
  var t = num(ms);
  return t && Math.abs(t) <= DATE_RANGE_MS ? forms.timeOfDay.format(t) : "";
}

function yesNo(v) { return v === true ? "yes" : "no"; }

// What each panel was last given, by element. A panel whose new content is
// exactly what it already shows is left alone: the refresh then costs no
// parsing, style or layout for it, and a text selection in it survives.
var written = new WeakMap();

function setHtml(el, html) {
  if (written.get(el) === html) return;
  el.innerHTML = html;
  written.set(el, html);
}

function setText(el, text) {
  if (written.get(el) === text) return;
  el.textContent = text;
  written.set(el, text);
}

function sameTexts(a, b) {
  if (a.length !== b.length) return false;
  for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// Where the rows that a table body does not show yet are parsed.
var rowParser = document.createElement("template");

// Gives the table body `tbody` the rows `rows`, each the markup of one <tr>,
// as writing their markup would. A row whose markup the body shows already
// keeps its element, moved if needed; only the other rows are parsed, so a
// refresh that brings a few new decisions parses those few.
function setRows(tbody, rows) {
  var last = written.get(tbody);
  if (last && sameTexts(last, rows)) return;
  var shown = new Map();
  var i = 0;
  var row;
  if (last) {
    for (row = tbody.firstElementChild; row; row = row.nextElementSibling, i++) {
      if (!shown.has(last[i])) shown.set(last[i], []);
      shown.get(last[i]).push(row);
    }
  }
  var elements = new Array(rows.length);
  var missing = [];
  for (i = 0; i < rows.length; i++) {
    var same = shown.get(rows[i]);
    if (same && same.length) elements[i] = same.shift();
    else missing.push(i);
  }
  rowParser.innerHTML = missing.map(function (m) { return rows[m]; }).join("");
  var parsed = Array.prototype.slice.call(rowParser.content.children);
  if (parsed.length !== missing.length) {
    rowParser.innerHTML = "";
    tbody.innerHTML = rows.join("");
    written.set(tbody, rows);
    return;
  }
  missing.forEach(function (m, k) { elements[m] = parsed[k]; });
  // Every element before `next` is in its place; the rows no longer shown
  // gather after it.
  var next = tbody.firstElementChild;
  for (i = 0; i < elements.length; i++) {
    if (elements[i] === next) next = next.nextElementSibling;
    else tbody.insertBefore(elements[i], next);
  }
  while (next) {
    row = next.nextElementSibling;
    tbody.removeChild(next);
    next = row;
  }
  written.set(tbody, rows);
}

// One cell; `mono` selects the monospace font. `text` is escaped here.
function cell(text, mono) {
  return mono ? "<td class=\"mono\">" + esc(text) + "</td>" : "<td>" + esc(text) + "</td>";
}

function emptyRow(text, columns) {
  return "<tr><td class=\"empty\" colspan=\"" + columns + "\">" + esc(text) + "</td></tr>";
}

// The keys of the objects that a document's top-level object holds (the
// count objects among them) in the document's order, where Object.keys may
// give another: JSON.parse puts integer-like keys ("999", "1001") first, in
// numeric order, and every other key after them in the document's order.
// Filled when a document is parsed, read by sortedCounts.
var keyOrder = new WeakMap();

var INTEGER_KEY = /^(?:0|[1-9][0-9]*)$/;

// Notes the document order of the keys of every object held by a member of
// the parsed document `doc` that has an integer-like key; `text` is the
// JSON text it was parsed from.
function noteKeyOrder(doc, text) {
  if (doc === null || typeof doc !== "object" || Array.isArray(doc)) return;
  var counted = Object.keys(doc).filter(function (name) {
    var counts = obj(doc[name]);
    return Object.keys(counts).some(function (key) { return INTEGER_KEY.test(key); });
  });
  if (!counted.length) return;
  var keys = memberKeys(text, counted);
  counted.forEach(function (name) {
    if (keys[name] && keys[name].length === Object.keys(doc[name]).length) keyOrder.set(doc[name], keys[name]);
  });
}

// The keys of the objects that the members `names` of the top-level object
// of the JSON text `text` hold, by member, each list in the text's order
// with a repeated key at its first place; of a member given twice, the last
// counts, as for JSON.parse. `text` is known to be JSON.
function memberKeys(text, names) {
  var at = 0;
  var found = {};
  var STRUCTURE = /["{}[\]]/g;

  function blanks() {
    while (at < text.length && " \t\n\r".indexOf(text.charAt(at)) !== -1) at++;
  }
  // From the opening quote to after the closing one: the string's text.
  function string() {
    var start = at;
    var end = at;
    for (;;) {
      end = text.indexOf("\"", end + 1);
      if (end === -1) throw new SyntaxError("unterminated string in a JSON text");
      var slashes = 0;
      while (text.charAt(end - 1 - slashes) === "\\") slashes++;
      if (slashes % 2 === 0) break;
    }
    at = end + 1;
    var quoted = text.slice(start, at);
    return quoted.indexOf("\\") === -1 ? quoted.slice(1, -1) : JSON.parse(quoted);
  }
  function skipValue() {
    var c = text.charAt(at);
    if (c === "\"") {
      string();
    } else if (c === "{" || c === "[") {
      var depth = 0;
      do {
        STRUCTURE.lastIndex = at;
        at = STRUCTURE.exec(text).index;
        c = text.charAt(at);
        if (c === "\"") {
          string();
        } else {
          depth += c === "{" || c === "[" ? 1 : -1;
          at++;
        }
      } while (depth > 0);
    } else {
      while (at < text.length && ",}] \t\n\r".indexOf(text.charAt(at)) === -1) at++;
    }
  }
  function objectKeys() {
    var keys = [];
    var seen = new Set();
    at++;
    for (blanks(); text.charAt(at) === "\""; blanks()) {
      var key = string();
      if (!seen.has(key)) {
        seen.add(key);
        keys.push(key);
      }
      blanks();
      at++;
      blanks();
      skipValue();
      blanks();
      if (text.charAt(at) === ",") at++;
    }
    at++;
    return keys;
  }

  blanks();
  if (text.charAt(at) !== "{") return found;
  at++;
  for (blanks(); text.charAt(at) === "\""; blanks()) {
    var name = string();
    blanks();
    at++;
    blanks();
    if (names.indexOf(name) !== -1 && text.charAt(at) === "{") found[name] = objectKeys();
    else skipValue();
    blanks();
    if (text.charAt(at) === ",") at++;
  }
  return found;
}

// Entries of a count object, largest count first; equal counts keep the
// order in which the document lists them.
function sortedCounts(counts) {
  var c = obj(counts);
  var entries = (keyOrder.get(c) || Object.keys(c)).map(function (key) {
    return [key, num(c[key])];
  });
  entries.sort(function (a, b) { return b[1] - a[1]; });
  return entries;
}

// Rows of a count table: key, count and, when `total` is given, the share.
function countTable(counts, total) {
  var entries = sortedCounts(counts);
  if (!entries.length) return [emptyRow("No data", 3)];
  return entries.map(function (e) {
    var share = total === undefined ? "" : two(total ? e[1] / total * 100 : 0) + "%";
    return "<tr>" + cell(e[0], true) + cell(whole(e[1])) + cell(share) + "</tr>";
  });
}

function barRow(label, title, percent, value) {
  var width = Math.max(0, Math.min(100, num(percent)));
  return "<div class=\"bar-row\">" +
    "<span class=\"bar-label mono\" title=\"" + esc(title) + "\">" + esc(label) + "</span>" +
    "<div class=\"track\"><div class=\"fill\" style=\"width:" + width + "%\"></div></div>" +
    "<span class=\"bar-value mono\">" + esc(value) + "</span></div>";
}

// The first `n` characters of a text, counted in code points, so that the
// cut never splits a character of two UTF-16 units.
function firstChars(text, n) {
  var end = 0;
  for (var i = 0; i < n && end < text.length; i++) end += text.codePointAt(end) > 0xffff ? 2 : 1;
  return text.slice(0, end);
}

// The largest `limit` entries of a count object as bars against the largest
// count. The label is cut before it is escaped, so that the cut never splits
// a character reference.
function barList(counts, limit) {
  var entries = sortedCounts(counts).slice(0, limit);
  if (!entries.length) return "<div class=\"empty\">No data</div>";
  var scale = Math.max(1, entries[0][1]);
  return entries.map(function (e) {
    return barRow(firstChars(e[0], BAR_LABEL_CHARS), e[0], e[1] / scale * 100, whole(e[1]));
  }).join("");
}

// The value carries its whole text as the tooltip: a value wider than its
// card is cut by the ellipsis.
function card(label, value, hint) {
  return "<div class=\"panel s2 card\"><div class=\"card-label\">" + esc(label) +
    "</div><div class=\"card-value\" title=\"" + esc(value) + "\">" + esc(value) +
    "</div><div class=\"card-hint\">" + esc(hint) + "</div></div>";
}

function labelsText(labels) {
  var l = obj(labels);
  return Object.keys(l).map(function (k) { return k + "=" + str(l[k]); }).join(", ");
}

function setHealth(state, text) {
  var dot = $("dot");
  var name = "dot" + (state ? " " + state : "");
  if (dot.className !== name) dot.className = name;
  setText($("health"), text);
}

// Hides every table body row of the page, hidden tabs included, whose text
// does not contain the filter text; an empty filter shows every row.
function applyFilter() {
  var needle = $("filter").value.trim().toLowerCase();
  var rows = document.querySelectorAll("tbody tr");
  for (var i = 0; i < rows.length; i++) {
    // A shown row carries no style attribute, like a newly written one.
    if (needle && rows[i].textContent.toLowerCase().indexOf(needle) === -1) {
      if (rows[i].style.display !== "none") rows[i].style.display = "none";
    } else if (rows[i].hasAttribute("style")) {
      rows[i].removeAttribute("style");
    }
  }
}

// The draw functions of the panels: each writes the element `el` from the
// documents that its entry in PANELS names, each an object.

function drawTopLine(el, summary) {
  setText(el, "version " + str(summary.version) +
    " | ruleset " + (str(summary.active_ruleset_version) || "unknown") +
    " | updated " + timeOfDay(summary.last_update_ms));
}

// The health text `el` and the dot beside it.
function drawHealth(el, health) {
  var active = arr(health.sources).some(function (s) { return obj(s).active === true; });
  if (active) setHealth("ok", "observing");
  else setHealth("bad", "no active sources");
}

function drawCards(el, summary) {
  var o = obj(summary.overview);
  setHtml(el,
    card("Records", whole(o.records_evaluated), "") +
    card("Matched", whole(o.records_matched), two(num(o.match_rate) * 100) + "% match") +
    card("Skipped", whole(o.records_skipped), "") +
    card("Batches", whole(o.batches_evaluated), "") +
    card("Recent r/s", whole(o.recent_records_per_sec), "") +
    card("Avg score", two(o.avg_score_recent), ""));
}

function drawLatency(el, summary) {
  var t = obj(summary.timing_ms);
  var parts = [["total", num(t.total)], ["evaluation", num(t.evaluation)], ["transpose", num(t.transpose)]];
  var scale = Math.max(1, parts[0][1], parts[1][1], parts[2][1]);
  setHtml(el, parts.map(function (p) {
    return barRow(p[0], p[0], p[1] / scale * 100, two(p[1]) + " ms");
  }).join(""));
}

// The largest value sits at y SPARK_MARGIN and zero at SPARK_HEIGHT less
// SPARK_MARGIN.
function drawSparkline(el, summary) {
  var values = arr(summary.history).map(function (p) {
    var point = obj(p);
    return num(point.rps) || num(point.total_ms) || 0;
  });
  if (!values.length) {
    setHtml(el, "");
    return;
  }
  var max = Math.max.apply(null, [1].concat(values));
  var n = values.length;
  var points = values.map(function (v, i) {
    var x = n > 1 ? i / (n - 1) * SPARK_WIDTH : 0;
    var y = SPARK_HEIGHT - v / max * (SPARK_HEIGHT - 2 * SPARK_MARGIN) - SPARK_MARGIN;
    return x + "," + y;
  }).join(" ");
  setHtml(el, "<polyline points=\"" + points + "\"></polyline>");
}

function drawTimeline(el, summary) {
  var rates = arr(summary.history).map(function (p) { return num(obj(p).rps); });
  var max = Math.max.apply(null, [1].concat(rates));
  setHtml(el, rates.map(function (r) {
    var height = Math.max(2, r / max * STRIP_HEIGHT);
    return "<span style=\"height:" + height + "px\" title=\"" + esc(whole(r) + " r/s") + "\"></span>";
  }).join(""));
}

function drawDecisionDistribution(el, summary) {
  var counts = obj(summary.decision_counts);
  var total = Object.keys(counts).reduce(function (sum, k) { return sum + num(counts[k]); }, 0);
  setRows(el, countTable(counts, total));
}

// A draw function for the count table, without total, of the count object
// `member` of its one document.
function countPanel(member) {
  return function (el, doc) { setRows(el, countTable(doc[member])); };
}

function drawTopWinning(el, decisions) {
  var counts = new Map();
  arr(decisions.rows).forEach(function (r) {
    var id = str(obj(r).winning_rule_id);
    if (id) counts.set(id, (counts.get(id) || 0) + 1);
  });
  var entries = Array.from(counts.entries());
  entries.sort(function (a, b) { return b[1] - a[1]; });
  entries = entries.slice(0, WINNING_RULES);
  setRows(el, entries.length
    ? entries.map(function (e) { return "<tr>" + cell(e[0], true) + cell(whole(e[1])) + "</tr>"; })
    : [emptyRow("No winning rules observed", 2)]);
}

function drawEvents(el, decisions) {
  var rows = arr(decisions.rows);
  setRows(el, rows.length
    ? rows.slice().reverse().map(function (r) {
      var d = obj(r);
      return "<tr>" + cell(dateTime(d.ts_ms)) + cell(yesNo(d.matched)) + cell(d.decision, true) +
        cell(two(d.score)) + cell(d.risk_band, true) + cell(d.winning_rule_id, true) +
        cell(d.ruleset_version, true) + "</tr>";
    })
    : [emptyRow("No decision log rows", 7)]);
}

function drawTopRules(el, rules) {
  var rows = arr(rules.rows);
  setRows(el, rows.length
    ? rows.map(function (r) {
      var d = obj(r);
      return "<tr>" + cell(d.rule_id, true) + cell(whole(d.fired_total)) +
        cell(two(num(d.fire_rate) * 100) + "%") + cell(whole(d.winning_recent)) + "</tr>";
    })
    : [emptyRow("No rule metrics yet", 4)]);
}

function drawOperators(el, ruleset) {
  setHtml(el, barList(ruleset.operator_counts, OPERATOR_BARS));
}

function pill(text, kind) {
  return "<span class=\"pill" + (kind ? " " + kind : "") + "\">" + esc(text) + "</span>";
}

function drawValidation(el, ruleset) {
  var activePill = ruleset.active_valid === true ? pill("valid", "valid") : pill("invalid", "invalid");
  var candidatePill = ruleset.candidate_configured !== true ? pill("none", "")
    : ruleset.candidate_valid === true ? pill("valid", "valid") : pill("invalid", "invalid");
  var message = str(ruleset.active_error) || str(ruleset.candidate_error) ||
    str(ruleset.active_path) || "No rules path configured";
  setHtml(el,
    "<div class=\"bar-row\"><span class=\"bar-label\">active</span>" + activePill +
    "<span class=\"bar-value\">" + esc(whole(ruleset.active_rule_count) + " rules") + "</span></div>" +
    "<div class=\"bar-row\"><span class=\"bar-label\">candidate</span>" + candidatePill +
    "<span class=\"bar-value\">" + esc(whole(ruleset.candidate_rule_count) + " rules") + "</span></div>" +
    "<div class=\"validation-line muted mono\">" + esc(message) + "</div>");
}

function drawVersions(el, ruleset) {
  var versions = arr(ruleset.versions);
  setRows(el, versions.length
    ? versions.map(function (v) {
      var d = obj(v);
      return "<tr>" + cell(dateTime(d.modified_ms)) + cell(whole(d.rule_count)) +
        cell(yesNo(d.valid)) + cell(d.path, true) + "</tr>";
    })
    : [emptyRow("No version directory configured", 4)]);
}

function drawYaml(el, ruleset) {
  setText(el, str(ruleset.active_yaml) ||
    "No active rules YAML configured. Start with --rules PATH.");
}

function drawDiff(el, ruleset) {
  var rows = arr(ruleset.diff_rows);
  setRows(el, rows.length
    ? rows.map(function (r) {
      var d = obj(r);
      var kind = str(d.kind);
      var tint = kind === "added" ? "added" : kind === "removed" ? "removed" : "changed";
      return "<tr class=\"" + tint + "\">" + cell(whole(d.line)) + cell(kind) +
        cell(d.active, true) + cell(d.candidate, true) + "</tr>";
    })
    : [emptyRow("No candidate diff. Start with --candidate-rules PATH.", 4)]);
}

function drawDeadLetters(el, errors) {
  var rows = arr(errors.rows);
  setRows(el, rows.length
    ? rows.slice().reverse().map(function (r) {
      var d = obj(r);
      return "<tr>" + cell(dateTime(d.ts_ms)) + cell(d.code, true) + cell(d.column_name, true) +
        cell(d.message) + "</tr>";
    })
    : [emptyRow("No dead-letter rows", 4)]);
}

function drawByFormat(el, benchmarks) {
  var formats = arr(benchmarks.formats);
  setRows(el, formats.length
    ? formats.map(function (f) {
      var d = obj(f);
      return "<tr>" + cell(d.format, true) + cell(whole(d.ok)) + cell(whole(d.median_engine_rps)) +
        cell(two(d.median_engine_gib_sec)) + "</tr>";
    })
    : [emptyRow("No benchmark data", 4)]);
}

function drawMatrix(el, benchmarks) {
  setRows(el, arr(benchmarks.rows).slice(0, MATRIX_ROWS).map(function (r) {
    var d = obj(r);
    return "<tr>" + cell(d.format, true) + cell(whole(d.actual_avg_json_bytes) + " B") +
      cell(whole(d.records)) + cell(whole(d.batch_size)) + cell(d.status, true) +
      cell(whole(d.engine_rps)) + cell(two(d.input_gib_per_sec)) + cell(two(d.p95_ms)) + "</tr>";
  }));
}

function drawSources(el, health) {
  setRows(el, arr(health.sources).map(function (s) {
    var d = obj(s);
    return "<tr>" + cell(d.name, true) + cell(yesNo(d.configured)) + cell(yesNo(d.active)) +
      cell(d.location, true) + cell(whole(d.bytes)) + cell(d.last_error) + "</tr>";
  }));
}

function drawMetrics(el, metrics) {
  var samples = arr(metrics.metrics).slice(0, METRIC_ROWS);
  setRows(el, samples.length
    ? samples.map(function (m) {
      var d = obj(m);
      return "<tr>" + cell(d.name, true) + cell(two(d.value)) + cell(labelsText(d.labels), true) + "</tr>";
    })
    : [emptyRow("No metrics endpoint configured or reachable", 3)]);
}

// Every panel, in the order a refresh draws them: the id of the element it
// writes, the names of the documents it reads and its draw function, which
// is given the element and then each of those documents, in that order, as
// last parsed (an empty object when it is not one). A panel is drawn when
// any of its documents changed.
var PANELS = [
  { id: "topline", reads: ["summary"], draw: drawTopLine },
  { id: "health", reads: ["health"], draw: drawHealth },
  { id: "cards", reads: ["summary"], draw: drawCards },
  { id: "latency", reads: ["summary"], draw: drawLatency },
  { id: "sparkline", reads: ["summary"], draw: drawSparkline },
  { id: "timeline", reads: ["summary"], draw: drawTimeline },
  { id: "decision-dist", reads: ["summary"], draw: drawDecisionDistribution },
  { id: "top-winning", reads: ["decisions"], draw: drawTopWinning },
  { id: "events", reads: ["decisions"], draw: drawEvents },
  { id: "facet-decision", reads: ["summary"], draw: countPanel("decision_counts") },
  { id: "facet-risk", reads: ["summary"], draw: countPanel("risk_band_counts") },
  { id: "top-rules", reads: ["rules"], draw: drawTopRules },
  { id: "operators", reads: ["ruleset"], draw: drawOperators },
  { id: "validation", reads: ["ruleset"], draw: drawValidation },
  { id: "actions", reads: ["ruleset"], draw: countPanel("action_counts") },
  { id: "versions", reads: ["ruleset"], draw: drawVersions },
  { id: "yaml", reads: ["ruleset"], draw: drawYaml },
  { id: "diff", reads: ["ruleset"], draw: drawDiff },
  { id: "error-counts", reads: ["errors"], draw: countPanel("code_counts") },
  { id: "dead-letters", reads: ["errors"], draw: drawDeadLetters },
  { id: "by-format", reads: ["benchmarks"], draw: drawByFormat },
  { id: "matrix", reads: ["benchmarks"], draw: drawMatrix },
  { id: "sources", reads: ["health"], draw: drawSources },
  { id: "raw-metrics", reads: ["metrics"], draw: drawMetrics }
];

// Draws, in the table's order, every panel that reads a document named in
// `changed`, from `docs` (the last parsed document of each kind, by name),
// then applies the filter. A throw leaves the panels not yet reached as
// they were.
function render(docs, changed) {
  PANELS.forEach(function (panel) {
    if (!panel.reads.some(function (name) { return changed[name]; })) return;
    panel.draw.apply(null, [$(panel.id)].concat(panel.reads.map(function (name) { return obj(docs[name]); })));
  });
  applyFilter();
}

// How long a refresh may wait for its eight answers: past this it is given
// up, its requests cancelled, and it fails like any failed request, so that
// a dashboard that answers nothing never reads as observing for longer.
var REFRESH_DEADLINE_MS = 3 * POLL_MS;

// One document's answer: its text, and when it was asked for and arrived
// on the page's monotonic clock.
function fetchText(d, signal) {
  var path = d.limit ? d.path + "?limit=" + d.limit : d.path;
  var asked = performance.now();
  return fetch(path, { cache: "no-store", signal: signal })
    .then(function (response) { return response.text(); })
    .then(function (text) { return { text: text, asked: asked, arrived: performance.now() }; });
}

// The last drawn document of each kind, by name: its text, when it arrived,
// the document parsed from it and the formatters its panels were drawn with
// (none after a failed refresh, which may have stopped halfway). A document
// whose text and formatters are the same again would draw its panels
// exactly as they stand, so it is neither parsed nor drawn again; a panel
// drawn for another of its documents reads it as kept here.
var drawn = {};

// Refreshes are numbered in the order they begin. `shown` is the number of
// the newest one whose outcome the page shows, drawn or failed: an older
// one that settles later is dropped. `waiting` holds the cancel function of
// every refresh that has not settled, by number.
var begun = 0;
var shown = 0;
var waiting = {};

// Cancels every waiting refresh older than refresh `n`: the page shows a
// newer outcome, so they could only be dropped.
function cancelOlder(n) {
  Object.keys(waiting).forEach(function (k) {
    if (Number(k) < n) waiting[k]();
  });
}

// Draws the answers of refresh `n`: every panel whose documents changed.
// An answer asked for before the drawn document of its kind arrived may
// have been made before that one, since requests of refreshes in flight
// together can overtake each other: the drawn one stays. So every document
// drawn was made after the one it replaces.
function show(n, answers) {
  shown = n;
  cancelOlder(n);
  var docs = {};
  var changed = {};
  var kept = {};
  useForms();
  DOCUMENTS.forEach(function (d, i) {
    var last = drawn[d.name];
    var answer = last && answers[i].asked < last.arrived ? last : answers[i];
    var same = last && last.text === answer.text;
    changed[d.name] = !same || last.forms !== forms;
    kept[d.name] = { text: answer.text, arrived: answer.arrived };
    if (same) {
      docs[d.name] = last.doc;
      return;
    }
    // Every body must be JSON, as for a fetch that parses it.
    docs[d.name] = JSON.parse(answer.text);
    noteKeyOrder(docs[d.name], answer.text);
  });
  render(docs, changed);
  DOCUMENTS.forEach(function (d) {
    drawn[d.name] = { text: kept[d.name].text, arrived: kept[d.name].arrived, doc: docs[d.name], forms: forms };
  });
}

// One refresh: all eight documents at once, then every panel whose
// documents changed, unless a newer refresh is shown by then. A failure
// (a request, a body that is not JSON, the deadline, a rendering error)
// marks the poll as failed and keeps what the panels showed, again unless
// a newer refresh is shown.
function refresh() {
  var n = ++begun;
  var controller = new AbortController();
  var timer = setTimeout(function () {
    controller.abort(new Error("no answer within " + REFRESH_DEADLINE_MS + " ms"));
  }, REFRESH_DEADLINE_MS);
  waiting[n] = function () { controller.abort(new Error("a newer refresh is shown")); };
  return Promise.all(DOCUMENTS.map(function (d) { return fetchText(d, controller.signal); }))
    .then(function (answers) {
      if (n > shown) show(n, answers);
    })
    .catch(function (error) {
      if (n < shown) return;
      shown = n;
      cancelOlder(n);
      // The panels now show what no document alone draws: the health text,
      // and maybe a rendering stopped halfway. The next refresh draws them
      // all again.
      Object.keys(drawn).forEach(function (name) { drawn[name].forms = null; });
      setHealth("bad", "poll failed");
      console.error("refresh failed:", error);
    })
    .then(function () {
      clearTimeout(timer);
      delete waiting[n];
    });
}

// One refresh now and another every poll period, whether or not earlier
// ones still wait for their answers: a request that never comes back
// delays no later refresh. At most the deadline's worth of refreshes wait
// at once.
function poll() {
  refresh();
  setInterval(refresh, POLL_MS);
}

function selectTab(button) {
  var i;
  var buttons = document.querySelectorAll(".tab");
  var views = document.querySelectorAll(".view");
  for (i = 0; i < buttons.length; i++) buttons[i].classList.remove("active");
  for (i = 0; i < views.length; i++) views[i].classList.remove("active");
  button.classList.add("active");
  $(button.getAttribute("data-tab")).classList.add("active");
  applyFilter();
}

(function start() {
  // A panel that names an element or a document the page lacks would never
  // show anything: it stops the page at once instead.
  PANELS.forEach(function (panel) {
    if (!$(panel.id)) throw new Error("no element #" + panel.id + " for a panel");
    panel.reads.forEach(function (name) {
      if (!DOCUMENTS.some(function (d) { return d.name === name; })) {
        throw new Error("panel #" + panel.id + " reads the unknown document " + name);
      }
    });
  });
  var buttons = document.querySelectorAll(".tab");
  for (var i = 0; i < buttons.length; i++) {
    buttons[i].addEventListener("click", function (event) { selectTab(event.currentTarget); });
  }
  $("filter").addEventListener("input", applyFilter);
  poll();
})();
