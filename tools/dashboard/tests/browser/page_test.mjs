// Loads the dashboard's demo page in headless Chromium: connection status,
// demo rows, the graph's nodes and edges, the recording toggle, injected
// markup shown as text, and runs with the charting library's address
// refusing and never answering.
//
//   node page_test.mjs DASHBOARD_PROGRAM SCREENSHOT_DIR
//
// Exits 77 (skipped) only when Chromium cannot start.

import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const [program, screenshotDir] = process.argv.slice(2);
const moduleDir = process.env.TRELLIC_DASHBOARD_NODE_DIR || "/opt/trellic-dashboard-test";
const chromiumPath = process.env.TRELLIC_CHROMIUM || "/usr/bin/chromium";
const require = createRequire(path.join(moduleDir, "package.json"));
let chromium;
try {
  ({ chromium } = require("playwright-core"));
} catch (e) {
  console.log(`FAIL: playwright-core is not installed in ${moduleDir}; scripts/setup installs it`);
  process.exit(1);
}
const d3File = path.join(moduleDir, "node_modules/d3/dist/d3.min.js");

const WAIT = 20000;
let failures = 0, passes = 0;
function check(ok, what) {
  if (ok) { passes++; console.log("ok   " + what); }
  else { failures++; console.log("FAIL " + what); }
}

// The whole run is bounded, whatever hangs.
const watchdog = setTimeout(() => { console.log("FAIL: the browser test ran over 140 s"); process.exit(1); }, 140000);

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => { const { port } = server.address(); server.close(() => resolve(port)); });
  });
}

function startDashboard(port) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, ["--demo", "--bind", `127.0.0.1:${port}`], { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    const timer = setTimeout(() => { child.kill("SIGKILL"); reject(new Error("dashboard did not start: " + out)); }, WAIT);
    child.stdout.on("data", chunk => {
      out += chunk;
      if (out.includes("listening on http://")) { clearTimeout(timer); resolve(child); }
    });
    child.once("exit", code => { clearTimeout(timer); reject(new Error(`dashboard ended with ${code}`)); });
  });
}

async function cellTexts(page, table) {
  return page.$$eval(`#${table} tbody tr`, rows => rows.map(r => [...r.cells].map(c => c.textContent)));
}

async function main() {
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const dashboard = await startDashboard(port);
  const profile = mkdtempSync(path.join(os.tmpdir(), "trellic-dashboard-chromium-"));
  let context;
  try {
    try {
      context = await chromium.launchPersistentContext(profile, {
        executablePath: chromiumPath,
        headless: true,
        timeout: 30000,
        viewport: { width: 1200, height: 900 },
        args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync"],
      });
    } catch (e) {
      console.log("SKIP: Chromium cannot start here: " + e.message.split("\n")[0]);
      return 77;
    }

    // The page names the library's public address and its integrity hash.
    const html = await (await fetch(base + "/")).text();
    const address = html.match(/const D3_ADDRESS = "(https:\/\/[^"]+)";/);
    const hash = html.match(/const D3_INTEGRITY = "(sha384-[^"]+)";/);
    check(address !== null && hash !== null && html.includes('script.crossOrigin = "anonymous"'),
          "the page loads the charting library from a pinned address with an integrity hash");
    if (address === null || hash === null) return 1;
    const [d3Address, integrity] = [address[1], hash[1]];
    check(!/<script[^>]*\bsrc=/.test(html), "no script tag of the page waits for another address");
    check(/d3@7\.\d+\.\d+\//.test(d3Address), "the address pins one exact 7.x version: " + d3Address);
    const library = readFileSync(d3File);
    check(integrity === "sha384-" + createHash("sha384").update(library).digest("base64"),
          "the integrity hash matches the pinned version's file");

    // Only the dashboard is reached; the library's address is served locally,
    // refused ("refuse"), or never answers ("hang": a firewall that drops).
    // Each page counts the refreshes it started.
    const openPage = async (d3Mode) => {
      const page = await context.newPage();
      page.refreshes = 0;
      page.on("request", request => { if (request.url() === base + "/api/topics") page.refreshes++; });
      await page.route("**/*", route => {
        const url = route.request().url();
        if (url === d3Address) {
          if (d3Mode === "refuse") return route.abort();
          if (d3Mode === "hang") return undefined;  // neither answered nor refused
          return route.fulfill({ status: 200, body: library, contentType: "application/javascript",
                                 headers: { "Access-Control-Allow-Origin": "*" } });
        }
        if (url.startsWith(base + "/")) return route.continue();
        return route.abort();
      });
      await page.goto(base + "/", { timeout: WAIT, waitUntil: "domcontentloaded" });
      await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("connected ("),
                                 null, { timeout: WAIT });
      return page;
    };

    // First run: everything.
    const page = await openPage("serve");
    check(await page.title() === "Trellic Dashboard", "title");
    check(/^connected \(.+\)$/.test(await page.textContent("#status")), "connection status shows the time");
    const topics = await cellTexts(page, "topics");
    check(JSON.stringify(topics) === JSON.stringify([["rt/chatter", "std_msgs::msg::String", "1", "2", "10.0"],
                                                     ["rt/imu", "sensor_msgs::msg::Imu", "1", "1", "100.0"]]),
          "demo topics: " + JSON.stringify(topics));
    const participants = await cellTexts(page, "participants");
    check(JSON.stringify(participants.map(r => r[0])) === JSON.stringify(["talker", "listener", "imu-publisher"]) &&
          participants[0][1] === "010f000001020304050607" && participants[0][3] === "01.0F",
          "demo participants: " + JSON.stringify(participants));
    const histograms = await cellTexts(page, "histograms");
    check(histograms.length === 3 && histograms[2][0] === "dds.heartbeat.rtt" && histograms[2][2] === "750.0 µs" &&
          histograms[2][4] === "2.40 ms" && /^\d+\.\d µs$/.test(histograms[0][2]),
          "demo histograms with their time units: " + JSON.stringify(histograms));
    // The library arrives on its own, possibly after the first refresh.
    await page.waitForFunction(() => typeof d3 !== "undefined" && d3.version.startsWith("7."), null, { timeout: WAIT })
      .then(() => check(true, "D3 7 loaded"), () => check(false, "D3 7 loaded"));
    await page.waitForFunction(() => {
      const svg = document.getElementById("graph");
      const circles = svg.querySelectorAll("circle");
      return circles.length === 3 && svg.querySelectorAll("line").length === 2 &&
             [...circles].every(c => c.hasAttribute("cx"));
    }, null, { timeout: WAIT }).then(() => check(true, "graph: three nodes and two edges laid out"),
                                     () => check(false, "graph: three nodes and two edges laid out"));
    const labels = await page.$$eval("#graph text", ts => ts.map(t => t.textContent).sort());
    check(JSON.stringify(labels) === JSON.stringify(["imu-publisher", "listener", "talker"]), "graph labels");

    // The recording switch, both ways.
    check(await page.textContent("#rec-status") === "off" && await page.textContent("#rec-path") === "—",
          "recording starts off without a path");
    await page.click("#toggle");
    await page.waitForFunction(() => document.getElementById("rec-status").textContent === "on", null, { timeout: WAIT })
      .catch(() => {});
    check(await page.textContent("#rec-status") === "on" &&
          await page.getAttribute("#rec-status", "class") === "on" &&
          await page.textContent("#rec-path") === "/tmp/trellic-live.trlcrec" &&
          await page.textContent("#rec-frames") === "0", "toggle switches recording on with its path");

    await page.waitForTimeout(1500);  // let the layout settle for the picture
    mkdirSync(screenshotDir, { recursive: true });
    await page.screenshot({ path: path.join(screenshotDir, "dashboard-demo.png"), fullPage: true });

    await page.click("#toggle");
    await page.waitForFunction(() => document.getElementById("rec-status").textContent === "off", null, { timeout: WAIT })
      .catch(() => {});
    check(await page.textContent("#rec-path") === "—", "toggle switches recording off again");

    // Markup posted by a client shows as text and never runs.
    const markup = '<img src=x onerror="window.__injected=1"><b>bold</b>';
    const post = (route, body) => fetch(base + route, { method: "POST", body: JSON.stringify(body) });
    await post("/api/inject/topics", [{ name: markup, type_name: "<script>window.__injected=2</script>" }]);
    await post("/api/inject/participants", [{ guid_prefix_hex: "aa", name: markup, vendor_id_hex: "&amp;" }]);
    await page.waitForFunction(m => document.querySelector("#topics tbody td")?.textContent === m, markup,
                               { timeout: WAIT }).catch(() => {});
    const shown = await cellTexts(page, "topics");
    const people = await cellTexts(page, "participants");
    check(shown.length === 1 && shown[0][0] === markup && shown[0][1] === "<script>window.__injected=2</script>",
          "injected topic markup is shown as text");
    check(people.length === 1 && people[0][0] === markup && people[0][3] === "&amp;", "injected participant shown as text");
    await page.waitForFunction(() => document.querySelectorAll("#graph text").length === 1, null, { timeout: WAIT })
      .catch(() => {});
    check(await page.textContent("#graph text") === markup, "graph label shows markup as text");
    check(await page.evaluate(() => document.querySelectorAll("img, b, td script").length === 0 &&
                                    window.__injected === undefined), "no injected element exists or ran");
    await page.close();

    // Second run: the library's address is refused; every other card works.
    const restore = fetch(base + "/api/inject/topics", { method: "POST", body: JSON.stringify([{ name: "rt/offline" }]) });
    await restore;
    const offline = await openPage("refuse");
    check(await offline.evaluate(() => typeof d3 === "undefined"), "D3 blocked");
    check((await offline.textContent("#graph-note")).includes("D3"), "the graph card says the library is missing");
    check(await offline.$$eval("#graph circle", cs => cs.length) === 0, "no graph without D3");
    check((await cellTexts(offline, "topics"))[0]?.[0] === "rt/offline", "topics table works without D3");
    check((await cellTexts(offline, "histograms")).length === 3, "histograms table works without D3");
    await offline.click("#toggle");
    await offline.waitForFunction(() => document.getElementById("rec-status").textContent === "on", null,
                                  { timeout: WAIT }).catch(() => {});
    check(await offline.textContent("#rec-status") === "on", "toggle works without D3");
    await offline.screenshot({ path: path.join(screenshotDir, "dashboard-without-d3.png"), fullPage: true });
    await offline.close();

    // Third run: the library's address never answers. The first refresh
    // fills the tables, and a toggle shows by the second refresh after it.
    const hanging = await openPage("hang");
    check(hanging.refreshes <= 2 && (await cellTexts(hanging, "topics"))[0]?.[0] === "rt/offline" &&
          (await cellTexts(hanging, "histograms")).length === 3,
          `data shows while the library hangs (after ${hanging.refreshes} refreshes)`);
    check((await hanging.textContent("#graph-note")).includes("D3"), "the graph card says it waits for the library");
    const before = await hanging.textContent("#rec-status");
    const refreshesBefore = hanging.refreshes;
    await hanging.click("#toggle");
    await hanging.waitForFunction(b => document.getElementById("rec-status").textContent !== b, before,
                                  { timeout: WAIT }).catch(() => {});
    check(await hanging.textContent("#rec-status") !== before && hanging.refreshes - refreshesBefore <= 2,
          `toggle works while the library hangs (after ${hanging.refreshes - refreshesBefore} refreshes)`);
    return failures === 0 ? 0 : 1;
  } finally {
    if (context) await context.close().catch(() => {});
    dashboard.kill("SIGKILL");
    rmSync(profile, { recursive: true, force: true });
  }
}

main().then(status => {
  clearTimeout(watchdog);
  if (status !== 77) console.log(`${passes} passed, ${failures} failed`);
  process.exit(status);
}, error => {
  clearTimeout(watchdog);
  console.log("FAIL: " + (error && error.stack || error));
  process.exit(1);
});
