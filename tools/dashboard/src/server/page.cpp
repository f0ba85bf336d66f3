#include "server/page.hpp"

namespace trellic_dashboard::server {

// The page inserts every text that comes from the server with textContent,
// never as markup. The charting library is pinned to one version and checked
// against its integrity hash. The page's script injects it, so it never holds
// the page up: while it loads, or when its address refuses, drops or never
// answers, only the graph card waits or is lost, and says so.

const std::string_view kPage = R"PAGE(<!DOCTYPE html>
<html lang="de">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Trellic Dashboard</title>
<style>
body { font-family: system-ui, sans-serif; margin: 0; padding: 16px 24px; background: #f4f5f7; color: #1d2330; }
h1 { font-size: 22px; margin: 0 0 4px; }
#statusline { color: #5a6272; font-size: 13px; margin-bottom: 16px; }
.grid { display: grid; grid-template-columns: 1fr 1fr; gap: 16px; }
.card { background: #fff; border-radius: 8px; box-shadow: 0 1px 3px rgba(0,0,0,.12); padding: 12px 16px; }
.card h2 { font-size: 15px; margin: 0 0 8px; }
.wide { grid-column: 1 / span 2; }
table { border-collapse: collapse; width: 100%; font-size: 13px; }
th, td { text-align: left; padding: 4px 8px; border-bottom: 1px solid #e3e6ea; }
th { color: #5a6272; font-weight: 600; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
.on { color: #fff; background: #1f8a4c; border-radius: 4px; padding: 1px 6px; }
.off { color: #fff; background: #8a8f99; border-radius: 4px; padding: 1px 6px; }
.recording p { margin: 4px 0; font-size: 13px; }
button { margin-top: 6px; padding: 4px 14px; }
#graph { width: 100%; height: 360px; display: block; }
#graph line { stroke: #9aa3b2; stroke-width: 1.5px; }
#graph circle { fill: #2f6fd6; stroke: #fff; stroke-width: 1.5px; }
#graph text { font-size: 12px; fill: #1d2330; }
#graph-note { font-size: 13px; color: #a33; }
</style>
</head>
<body>
<h1>Trellic Live Dashboard</h1>
<div id="statusline">refresh every 1 s — <span id="status">connecting…</span></div>
<div class="grid">
<div class="card"><h2>Topics</h2><table id="topics"><thead><tr><th>name</th><th>type</th><th class="num">pub</th><th class="num">sub</th><th class="num">rate hz</th></tr></thead><tbody></tbody></table></div>
<div class="card"><h2>Participants</h2><table id="participants"><thead><tr><th>name</th><th>guid prefix</th><th class="num">domain</th><th>vendor</th></tr></thead><tbody></tbody></table></div>
<div class="card"><h2>Histograms</h2><table id="histograms"><thead><tr><th>metric</th><th class="num">count</th><th class="num">p50</th><th class="num">p99</th><th class="num">max</th></tr></thead><tbody></tbody></table></div>
<div class="card recording"><h2>Recording</h2>
<p>Status: <span id="rec-status" class="off">off</span></p>
<p>Path: <span id="rec-path">—</span></p>
<p>Frames: <span id="rec-frames">0</span></p>
<button id="toggle" type="button">Toggle</button></div>
<div class="card wide"><h2>Discovery Graph</h2><div id="graph-note"></div><svg id="graph" height="360"></svg></div>
</div>
<script>
"use strict";
const ROUTES = ["/api/topics", "/api/participants", "/api/histograms", "/api/graph", "/api/recording"];
const D3_ADDRESS = "https://cdn.jsdelivr.net/npm/d3@7.9.2/dist/d3.min.js";
const D3_INTEGRITY = "sha384-LxfWGZyh6PaLjBRPf7NWiEYs9Mn0UQ6ZmqbLLZhxlOBBNWF2a2K0Pfc5efkrNnhQ";
let simulation = null;
let lastGraph = null;
let d3State = "loading";  // then "loaded" or "failed"

// The library is injected, so an address that never answers holds back
// nothing but the graph, which is drawn as soon as the library arrives.
function loadD3() {
  const script = document.createElement("script");
  script.src = D3_ADDRESS;
  script.integrity = D3_INTEGRITY;
  script.crossOrigin = "anonymous";
  script.onload = () => { d3State = "loaded"; if (lastGraph) drawGraph(lastGraph); };
  script.onerror = () => { d3State = "failed"; if (lastGraph) drawGraph(lastGraph); };
  document.head.appendChild(script);
}

function fmtTime(ns) {
  if (ns >= 1000000) return (ns / 1000000).toFixed(2) + " ms";
  if (ns >= 1000) return (ns / 1000).toFixed(1) + " µs";
  return ns + " ns";
}

// Rows of plain text cells; numeric columns are right-aligned.
function fillTable(id, rows) {
  const body = document.querySelector("#" + id + " tbody");
  body.replaceChildren();
  for (const row of rows) {
    const tr = document.createElement("tr");
    for (const [text, numeric] of row) {
      const td = document.createElement("td");
      td.textContent = String(text);
      if (numeric) td.className = "num";
      tr.appendChild(td);
    }
    body.appendChild(tr);
  }
}

async function getJson(url) {
  const response = await fetch(url, { cache: "no-store" });
  if (!response.ok) throw new Error(url + ": HTTP " + response.status);
  return response.json();
}

function drawRecording(rec) {
  const status = document.getElementById("rec-status");
  status.textContent = rec.active ? "on" : "off";
  status.className = rec.active ? "on" : "off";
  document.getElementById("rec-path").textContent = rec.output_path == null ? "—" : String(rec.output_path);
  document.getElementById("rec-frames").textContent = String(rec.frames);
}

function drawGraph(graph) {
  const svgElement = document.getElementById("graph");
  svgElement.replaceChildren();
  if (simulation) simulation.stop();
  simulation = null;
  const note = document.getElementById("graph-note");
  if (d3State !== "loaded" || typeof d3 === "undefined") {
    note.textContent = d3State === "loading" ? "graph waits for the D3 library…"
                                             : "graph unavailable: the D3 library could not be loaded";
    return;
  }
  note.textContent = "";
  const width = svgElement.clientWidth || 600, height = 360;
  const nodes = graph.nodes.map(n => ({ guid: n.guid, label: n.label, kind: n.kind }));
  const known = new Set(nodes.map(n => n.guid));
  // An edge can only be laid out between two drawn nodes.
  const links = graph.edges
    .filter(e => known.has(e.from_guid) && known.has(e.to_guid))
    .map(e => ({ source: e.from_guid, target: e.to_guid, topic: e.topic }));
  const svg = d3.select(svgElement);
  const line = svg.append("g").selectAll("line").data(links).join("line");
  line.append("title").text(d => d.topic);
  const circle = svg.append("g").selectAll("circle").data(nodes).join("circle").attr("r", 8);
  const label = svg.append("g").selectAll("text").data(nodes).join("text").text(d => d.label);
  simulation = d3.forceSimulation(nodes)
    .force("link", d3.forceLink(links).id(d => d.guid).distance(80))
    .force("charge", d3.forceManyBody().strength(-200))
    .force("center", d3.forceCenter(width / 2, height / 2))
    .on("tick", () => {
      line.attr("x1", d => d.source.x).attr("y1", d => d.source.y)
          .attr("x2", d => d.target.x).attr("y2", d => d.target.y);
      circle.attr("cx", d => d.x).attr("cy", d => d.y);
      label.attr("x", d => d.x + 10).attr("y", d => d.y + 4);
    });
}

async function refresh() {
  const status = document.getElementById("status");
  try {
    const [topics, participants, histograms, graph, recording] = await Promise.all(ROUTES.map(getJson));
    fillTable("topics", topics.map(t => [[t.name], [t.type_name], [t.publishers, true], [t.subscribers, true],
      [t.sample_rate_hz == null ? "—" : Number(t.sample_rate_hz).toFixed(1), true]]));
    fillTable("participants", participants.map(p => [[p.name], [p.guid_prefix_hex], [p.domain_id, true],
      [p.vendor_id_hex]]));
    fillTable("histograms", histograms.map(h => [[h.name], [h.count, true], [fmtTime(h.p50_ns), true],
      [fmtTime(h.p99_ns), true], [fmtTime(h.max_ns), true]]));
    drawRecording(recording);
    lastGraph = graph;
    drawGraph(graph);
    status.textContent = "connected (" + new Date().toLocaleTimeString() + ")";
  } catch (e) {
    status.textContent = "error: " + e.message;
  }
}

document.getElementById("toggle").addEventListener("click", async () => {
  try {
    await fetch("/api/recording/toggle", { method: "POST" });
  } finally {
    refresh();
  }
});
loadD3();
refresh();
setInterval(refresh, 1000);
</script>
</body>
</html>
)PAGE";

}  // namespace trellic_dashboard::server
