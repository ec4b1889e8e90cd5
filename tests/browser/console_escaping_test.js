"use strict";
// Input texts that look like markup reach the console page in Chromium as
// plain text: table cells, bar labels, tooltips, the validation line, the top
// line and the YAML pane show them as written, and none of them runs script.

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { describe, test } = require("node:test");
const { ndjson, rowTexts, sharedConsole, startDashboard, withConsolePage } = require("./support");

const IMG = "<img src=x onerror=alert(1)>";
const SCRIPT = "<script>window.__xss=2</script>";
const IMG_FLAG = "<img src=x onerror=window.__xss=3>";
const QUOTES = "x\" onmouseover=\"alert(4)\" data-x='&amp;";
const BOLD = "<b>v9</b>";

describe("console page with markup in its inputs", { timeout: 120000 }, () => {
  const run = sharedConsole(({ dir, file }) => [
    "--decision-log", file("decisions.ndjson", ndjson([
      { ts_ms: 1700000000000, ruleset_version: BOLD, matched: true, decision: IMG, score: 1,
        risk_band: QUOTES, winning_rule_id: SCRIPT },
      { ts_ms: 1700000001000, ruleset_version: BOLD, matched: false, decision: SCRIPT, score: 0,
        risk_band: IMG_FLAG, winning_rule_id: IMG },
    ])),
    "--dead-letter-log", file("dead.ndjson", ndjson([
      { ts_ms: 1700000000000, code: SCRIPT, message: IMG, source: "s", row_index: 1, column_name: IMG_FLAG },
      { ts_ms: 1700000001000, code: "E1", message: SCRIPT, source: "s", row_index: 2, column_name: QUOTES },
    ])),
    "--rules", file("rules.yaml", `# ${SCRIPT}\nrules:\n  - id: ${IMG}\n    op: ${QUOTES}\n    action: ${IMG_FLAG}\n`),
    "--candidate-rules", file("candidate.yaml", `# ${IMG}\nrules:\n  - id: a\n`),
    "--rules-history-dir", dir,
  ]);

  test("markup shows as text everywhere and runs nothing", async () => {
    await withConsolePage(run.browser, {}, async ({ page, dialogs, pageErrors }) => {
      await page.goto(run.dashboard.url);
      await page.waitForFunction(() => document.querySelectorAll("#events tr").length === 2);
      // Several refreshes rewrite every panel with the same texts.
      await page.waitForTimeout(2500);

      assert.equal(await page.textContent("#topline").then((t) => t.split(" | ")[1]), `ruleset ${BOLD}`);
      assert.deepEqual(await rowTexts(page, "events"), [
        `11/14/2023, 10:13:21 PM|no|${SCRIPT}|0|${IMG_FLAG}|${IMG}|${BOLD}`,
        `11/14/2023, 10:13:20 PM|yes|${IMG}|1|${QUOTES}|${SCRIPT}|${BOLD}`,
      ]);
      assert.deepEqual((await rowTexts(page, "decision-dist")).sort(), [`${IMG}|1|50%`, `${SCRIPT}|1|50%`].sort());
      assert.deepEqual((await rowTexts(page, "top-winning")).sort(), [`${IMG}|1`, `${SCRIPT}|1`].sort());
      assert.deepEqual((await rowTexts(page, "facet-risk")).sort(), [`${IMG_FLAG}|1|`, `${QUOTES}|1|`].sort());
      assert.deepEqual((await rowTexts(page, "top-rules")).sort(), [`${IMG}|0|0%|1`, `${SCRIPT}|0|0%|1`].sort());
      assert.deepEqual(await rowTexts(page, "dead-letters"), [
        `11/14/2023, 10:13:21 PM|E1|${QUOTES}|${SCRIPT}`,
        `11/14/2023, 10:13:20 PM|${SCRIPT}|${IMG_FLAG}|${IMG}`,
      ]);
      assert.deepEqual((await rowTexts(page, "error-counts")).sort(), [`E1|1|`, `${SCRIPT}|1|`].sort());
      assert.deepEqual(await rowTexts(page, "actions"), [`${IMG_FLAG}|1|`]);

      const bar = await page.$eval("#operators .bar-label", (l) => ({ text: l.textContent, title: l.title }));
      assert.deepEqual(bar, { text: QUOTES.slice(0, 26), title: QUOTES });
      const yaml = await page.textContent("#yaml");
      assert.ok(yaml.startsWith(`# ${SCRIPT}\n`), yaml);
      const diff = await rowTexts(page, "diff");
      assert.equal(diff[0], `1|changed|# ${SCRIPT}|# ${IMG}`);
      const versions = await rowTexts(page, "versions");
      assert.ok(versions.some((v) => v.endsWith(`/rules.yaml`)), versions.join("\n"));

      // Nothing of the inputs became an element, an attribute or a script run.
      const dom = await page.evaluate(() => ({
        flag: window.__xss,
        injected: document.querySelectorAll(".content img, .content script, .content b, [onerror], [onmouseover]")
          .length,
      }));
      assert.deepEqual(dom, { flag: undefined, injected: 0 });
      assert.deepEqual(dialogs, []);
      assert.deepEqual(pageErrors, []);
    });
  });

  test("a rules path holding markup stays text in the validation line and the sources", async () => {
    const rules = path.join(run.dir, `${IMG}.yaml`);
    fs.writeFileSync(rules, "rules:\n  - id: a\n");
    const other = await startDashboard(["--rules", rules]);
    try {
      await withConsolePage(run.browser, {}, async ({ page, dialogs }) => {
        await page.goto(other.url);
        await page.waitForFunction(() => document.getElementById("health").textContent === "observing");
        assert.equal(await page.textContent("#validation .validation-line"), rules);
        const ruleset = (await rowTexts(page, "sources")).find((r) => r.startsWith("ruleset|"));
        assert.equal(ruleset.split("|")[3], rules);
        assert.equal(await page.evaluate(() => document.querySelectorAll(".content img").length), 0);
        assert.deepEqual(dialogs, []);
      });
    } finally {
      await other.stop();
    }
  });
});
