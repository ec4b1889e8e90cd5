"use strict";
// Shared pieces of the browser tests: the real dashboard binary on a free
// loopback port, the real metrics exporter, temporary folders and Debian's
// Chromium driven by playwright-core. Everything here starts only what it is
// asked to and stops it again; nothing talks to an address off this machine.

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const { after, before } = require("node:test");
const { chromium } = require("playwright-core");

const BINARY = process.env.DASHBOARD_BIN || "";
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
const PYTHON = "/usr/bin/python3";
const EXPORTER = path.join(__dirname, "..", "e2e", "exporter.py");
const ARTIFACTS = process.env.BROWSER_ARTIFACTS_DIR || path.join(os.tmpdir(), "tallowmere-browser");

// This machine has no network beyond loopback: nothing may reach out.
const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A TCP port on 127.0.0.1 that nothing listens on right now.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A fresh folder under the system's temporary directory; the caller removes it.
function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix || "tallowmere-browser-"));
}

// One GET on a new connection: { status, headers, body (Buffer) }.
function httpGet(port, urlPath, timeoutMs = 5000) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: "127.0.0.1", port, path: urlPath, timeout: timeoutMs }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on("error", reject);
    });
    req.on("timeout", () => req.destroy(new Error("request timed out")));
    req.on("error", reject);
  });
}

// Waits for a child process to end, at most `ms`; true when it ended.
function waitExit(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ms);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve(true);
    });
  });
}

async function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  if (!(await waitExit(child, 10000))) {
    child.kill("SIGKILL");
    await waitExit(child, 10000);
  }
}

// Whether process `pid` holds a socket listening on TCP `port` (IPv4 or
// IPv6). Between freePort() and the dashboard's bind another test's server
// may take the port; an answer on it then comes from that server.
function listensOn(pid, port) {
  const sockets = new Set();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    let rows = [];
    try {
      rows = fs.readFileSync(table, "utf8").split("\n").slice(1);
    } catch (e) {
      continue;
    }
    for (const row of rows) {
      const fields = row.trim().split(/\s+/);
      // local address "ADDR:PORT" in hex, state 0A is LISTEN, then the inode.
      if (fields.length > 9 && fields[3] === "0A" && parseInt(fields[1].split(":").pop(), 16) === port) {
        sockets.add(`socket:[${fields[9]}]`);
      }
    }
  }
  let fds = [];
  try {
    fds = fs.readdirSync(`/proc/${pid}/fd`);
  } catch (e) {
    return false;
  }
  return fds.some((fd) => {
    try {
      return sockets.has(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
    } catch (e) {
      return false;
    }
  });
}

// The dashboard binary with `args`, on a free port; resolves once it answers
// "/api/health" itself. When another server took the free port before the
// dashboard could bind it, it is started again on another. `stop()` ends it.
async function startDashboard(args, { pollMs = 200 } = {}) {
  if (!BINARY) throw new Error("DASHBOARD_BIN is not set");
  const deadline = Date.now() + 20000;
  for (;;) {
    const port = await freePort();
    const child = spawn(BINARY, ["--port", String(port), "--poll-ms", String(pollMs), ...args], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    let stderr = "";
    child.stdout.resume();
    child.stderr.on("data", (d) => { stderr += d; });
    let exited = false;
    child.once("exit", () => { exited = true; });
    for (;;) {
      if (exited || child.exitCode !== null) break;
      try {
        const res = await httpGet(port, "/api/health", 1000);
        if (res.status === 200 && listensOn(child.pid, port)) {
          return { port, url: `http://127.0.0.1:${port}/`, child, stop: () => stopChild(child) };
        }
      } catch (e) {
        // not listening yet
      }
      if (Date.now() > deadline) {
        await stopChild(child);
        throw new Error("dashboard did not answer in time");
      }
      await sleep(50);
    }
    // Its standard error is whole once the stream has closed.
    if (!child.stderr.destroyed) await new Promise((resolve) => child.stderr.once("close", resolve));
    if (!stderr.includes("failed to bind")) {
      throw new Error(`dashboard exited with ${child.exitCode}: ${stderr}`);
    }
  }
}

// The real prometheus_client exporter of tests/e2e/exporter.py, serving the
// given counter values and rules (rule id -> [fired total, fire rate]);
// resolves with { url, set(changes), values(), stop() }. `set` changes
// values for the next scrape; `values` returns a copy of the current ones.
async function startExporter({ values = {}, rules = {} } = {}) {
  const dir = tempDir("tallowmere-browser-exporter-");
  const control = path.join(dir, "control.json");
  const state = {
    values: {
      records_evaluated: 1000, records_matched: 250, batches_evaluated: 10, records_skipped: 3,
      total_sum: 50000, total_count: 10, evaluation_sum: 30000, evaluation_count: 10,
      transpose_sum: 10000, transpose_count: 10, ...values,
    },
    rules,
    status: 200,
    brotli: false,
  };
  // Replaced whole, so that a scrape never reads half a file.
  const writeControl = () => {
    fs.writeFileSync(control + ".tmp", JSON.stringify(state));
    fs.renameSync(control + ".tmp", control);
  };
  writeControl();
  const child = spawn(PYTHON, ["-B", EXPORTER, control], { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr += d; });
  const port = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("exporter did not start")), 20000);
    child.stdout.on("data", (d) => {
      out += d;
      const nl = out.indexOf("\n");
      if (nl >= 0) {
        clearTimeout(timer);
        resolve(Number(out.slice(0, nl).trim()));
      }
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`exporter exited with ${code}: ${stderr}`));
    });
  });
  child.stdout.resume();
  const stop = async () => {
    await stopChild(child);
    fs.rmSync(dir, { recursive: true, force: true });
  };
  const set = (changes) => {
    Object.assign(state.values, changes);
    writeControl();
  };
  return { url: `http://127.0.0.1:${port}/metrics`, set, values: () => ({ ...state.values }), stop };
}

// Debian's Chromium with the flags that keep it on this machine, and `args`.
function launchBrowser(args = []) {
  return chromium.launch({ executablePath: CHROMIUM, args: [...CHROMIUM_FLAGS, ...args], timeout: 30000 });
}

// A new page with every request and every script error recorded; nothing is
// loaded yet.
async function newConsolePage(browser, { width = 1440, height = 1000 } = {}) {
  // A fixed locale and time zone make the browser's number and date forms
  // predictable.
  const context = await browser.newContext({ viewport: { width, height }, locale: "en-US", timezoneId: "UTC" });
  const page = await context.newPage();
  // Every wait is for an event that comes; on a busy machine the first
  // drawing came after more than 15 s (Chromium, the dashboard and the rest
  // of the suite on two shared cores), so the limit is generous.
  page.setDefaultTimeout(60000);
  const requests = [];
  const pageErrors = [];
  const dialogs = [];
  context.on("request", (r) => requests.push(r.url()));
  page.on("pageerror", (e) => pageErrors.push(String(e)));
  page.on("dialog", (d) => {
    dialogs.push(d.message());
    d.dismiss().catch(() => {});
  });
  return { context, page, requests, pageErrors, dialogs };
}

// Runs `body` with a new console page (as newConsolePage gives it) and
// closes the page's context afterwards, whatever `body` does.
async function withConsolePage(browser, options, body) {
  const session = await newConsolePage(browser, options);
  try {
    return await body(session);
  } finally {
    await session.context.close();
  }
}

// The parts that the tests of one describe block share, started before its
// first test and stopped after its last: a fresh temporary folder (`dir`),
// the dashboard (`dashboard`) with the arguments that `setUp(run)` resolves
// to, and Chromium (`browser`) launched with `browserArgs` beside the usual
// flags. `setUp` may write files with `run.file(name, text)`, which gives
// the path, and start an exporter into `run.exporter`, stopped with the
// rest. With `page`, one console page is opened with `page.viewport` as
// `session` (see newConsolePage), loaded, and waited on until `page.ready`
// holds in it. Returns the object that holds them.
function sharedConsole(setUp, { browserArgs = [], page = null } = {}) {
  const run = {
    dir: null,
    dashboard: null,
    exporter: null,
    browser: null,
    session: null,
    file(name, text) {
      const p = path.join(run.dir, name);
      fs.writeFileSync(p, text);
      return p;
    },
  };
  before(async () => {
    run.dir = tempDir();
    run.dashboard = await startDashboard(await setUp(run));
    run.browser = await launchBrowser(browserArgs);
    if (page) {
      run.session = await newConsolePage(run.browser, page.viewport);
      await run.session.page.goto(run.dashboard.url);
      await run.session.page.waitForFunction(page.ready);
    }
  });
  after(async () => {
    if (run.browser) await run.browser.close();
    if (run.dashboard) await run.dashboard.stop();
    if (run.exporter) await run.exporter.stop();
    if (run.dir) fs.rmSync(run.dir, { recursive: true, force: true });
  });
  return run;
}

// Rows as NDJSON: one compact JSON text per line, each ending in a line feed.
const ndjson = (rows) => rows.map((r) => JSON.stringify(r)).join("\n") + "\n";

// Every request went to the dashboard itself, to "/", "/favicon.ico" or a
// document under "/api/"; returns the ones that did not.
function strayRequests(requests, port) {
  return requests.filter((u) => {
    const url = new URL(u);
    if (url.origin !== `http://127.0.0.1:${port}`) return true;
    return !(url.pathname === "/" || url.pathname === "/favicon.ico" || url.pathname.startsWith("/api/"));
  });
}

// The text of every body row of the table body `id`, cells joined by "|".
function rowTexts(page, id) {
  return page.$$eval(`#${id} tr`, (rows) => rows.map((r) =>
    Array.from(r.cells).map((c) => c.textContent).join("|")));
}

// Same, for the rows the filter leaves shown.
function shownRowTexts(page, id) {
  return page.$$eval(`#${id} tr`, (rows) => rows.filter((r) => r.style.display !== "none").map((r) =>
    Array.from(r.cells).map((c) => c.textContent).join("|")));
}

function artifactPath(name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}

module.exports = {
  artifactPath,
  freePort,
  httpGet,
  launchBrowser,
  ndjson,
  newConsolePage,
  rowTexts,
  sharedConsole,
  shownRowTexts,
  sleep,
  startDashboard,
  startExporter,
  strayRequests,
  tempDir,
  withConsolePage,
};
