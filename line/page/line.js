// The line's page: one tile per station, live from the server's event stream. Every text that
// came from the broker goes into the page as text (textContent, attributes set one by one),
// never as markup.
"use strict";

const view = {
  stations: new Map(),  // name -> the server's station object
  tiles: new Map(),     // name -> { root, parts... }
  drawn: {},            // name -> { id, values }: what each tile's trace shows
  offsetMs: 0,          // server clock - this clock
  pending: new Set(),
  frame: 0,
  open: null,           // the station shown on its own, or null
  historyTimer: 0,
  historyShownKey: "",
  updates: 0,
};
window.quorvelLine = view;

const STATE_WORDS = {
  "armed": "armed", "tripped": "tripped", "free-run": "free run", "stopped": "stopped",
  "online": "online", "offline": "offline",
};
const KNOWN_STATES = new Set(Object.keys(STATE_WORDS));

function stateWord(s) {
  if (s === null || s === undefined) return "unknown";
  return STATE_WORDS[s] || String(s);
}
function stateClass(s) { return KNOWN_STATES.has(s) ? "state-" + s : "state-unknown"; }
function num(x) { return typeof x === "number" && isFinite(x) ? x : null; }
function textOf(x, unknown) { return x === null || x === undefined ? unknown : String(x); }

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function nowServer() { return Date.now() + view.offsetMs; }

function ageText(ms) {
  if (ms < 0) ms = 0;
  const s = Math.floor(ms / 1000);
  if (s < 60) return s + " s ago";
  const m = Math.floor(s / 60);
  if (m < 60) return m + " min ago";
  const h = Math.floor(m / 60);
  if (h < 48) return h + " h " + (m % 60) + " min ago";
  return Math.floor(h / 24) + " days ago";
}

// Stale: no message for more than two heartbeats (only when the station says its heartbeat).
function isStale(st, now) {
  const hb = num(st.heartbeat_s);
  if (hb === null || hb <= 0 || !st.received_ms || st.state === "offline") return false;
  return now - st.received_ms > 2 * hb * 1000;
}

function shortTime(t) {
  if (typeof t !== "string") return "—";
  const m = /^(\d{4})-(\d\d)-(\d\d)[T ](\d\d:\d\d:\d\d(?:\.\d+)?)/.exec(t);
  return m ? m[2] + "-" + m[3] + " " + m[4] : t;
}

// The trace of one limit-over on a canvas: both limits (dashed), the values (red) and the
// trigger (dotted blue), scaled so that limits and values all fit.
// The canvas's size is read once (and again after a resize): reading it after the tile's texts
// changed would make the browser lay the page out again for every tile.
function drawTrace(canvas, lo) {
  const ratio = window.devicePixelRatio || 1;
  if (!canvas.sized) {
    canvas.width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    canvas.height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    canvas.sized = true;
  }
  const w = canvas.width, h = canvas.height;
  // A canvas in plain memory: the traces are small, and a GPU canvas (often emulated in
  // software on a server without one) costs more per update than it saves.
  const g = canvas.getContext("2d", { willReadFrequently: true });
  g.clearRect(0, 0, w, h);
  if (!lo || !Array.isArray(lo.values) || lo.values.length === 0) return;
  const values = lo.values;
  const upper = num(lo.upper_V), lower = num(lo.lower_V);
  let lo_ = Infinity, hi = -Infinity;
  for (const v of values) if (num(v) !== null) { if (v < lo_) lo_ = v; if (v > hi) hi = v; }
  if (upper !== null) { lo_ = Math.min(lo_, upper); hi = Math.max(hi, upper); }
  if (lower !== null) { lo_ = Math.min(lo_, lower); hi = Math.max(hi, lower); }
  if (!isFinite(lo_) || !isFinite(hi)) return;
  if (hi - lo_ < 1e-9) { hi += 0.5; lo_ -= 0.5; }
  const pad = (hi - lo_) * 0.06;
  hi += pad; lo_ -= pad;
  const y = v => (hi - v) / (hi - lo_) * (h - 1);
  const x = i => values.length === 1 ? 0 : i / (values.length - 1) * (w - 1);
  g.lineWidth = Math.max(1, ratio);
  g.setLineDash([4 * ratio, 3 * ratio]);
  g.strokeStyle = "#5f6368";
  for (const limit of [upper, lower]) {
    if (limit === null) continue;
    g.beginPath(); g.moveTo(0, y(limit)); g.lineTo(w, y(limit)); g.stroke();
  }
  g.setLineDash([]);
  g.strokeStyle = "#d93025";
  g.beginPath();
  if (values.length <= 2 * w) {
    let pen = false;
    values.forEach((v, i) => {
      if (num(v) === null) { pen = false; return; }
      if (pen) g.lineTo(x(i), y(v)); else g.moveTo(x(i), y(v));
      pen = true;
    });
  } else {
    // More values than pixels: each pixel column draws the span of its values, joined to the
    // next, which is what the full line would cover at this width, for a fraction of the work.
    let pen = false;
    for (let c = 0; c < w; c++) {
      const from = Math.floor(c * values.length / w), to = Math.floor((c + 1) * values.length / w);
      let mn = Infinity, mx = -Infinity;
      for (let i = from; i < to; i++) {
        const v = values[i];
        if (typeof v === "number") { if (v < mn) mn = v; if (v > mx) mx = v; }
      }
      if (mn === Infinity) { pen = false; continue; }
      if (pen) g.lineTo(c, y(mn)); else g.moveTo(c, y(mn));
      g.lineTo(c, y(mx));
      pen = true;
    }
  }
  g.stroke();
  const trigger = num(lo.trigger_index);
  if (trigger !== null && trigger >= 0 && trigger < values.length) {
    g.setLineDash([2 * ratio, 2 * ratio]);
    g.strokeStyle = "#1a73e8";
    g.beginPath(); g.moveTo(x(trigger), 0); g.lineTo(x(trigger), h); g.stroke();
    g.setLineDash([]);
  }
}

function makeTile(name) {
  const root = el("div", "tile");
  root.tabIndex = 0;
  root.dataset.station = name;
  root.setAttribute("role", "button");
  const t = {
    root,
    name: el("div", "name", name),
    state: el("span", "state"),
    age: el("span", "age"),
    counts: el("div", "counts"),
    problem: el("div", "problem"),
    canvas: el("canvas"),
    time: el("div", "time"),
  };
  const row = el("div", "row");
  row.append(t.state, t.age);
  root.append(t.name, row, t.counts, t.problem, t.canvas, t.time);
  root.addEventListener("click", () => openStation(name));
  root.addEventListener("keydown", e => { if (e.key === "Enter" || e.key === " ") openStation(name); });
  return t;
}

function placeTile(name, tile) {
  const grid = document.getElementById("grid");
  const names = [...view.tiles.keys()].sort((a, b) => a.localeCompare(b, undefined, { numeric: true }));
  const next = names[names.indexOf(name) + 1];
  grid.insertBefore(tile.root, next !== undefined ? view.tiles.get(next).root : null);
}

function renderAge(t, st, now) {
  const stale = isStale(st, now);
  t.root.classList.toggle("stale", stale);
  t.age.textContent = (st.received_ms ? ageText(now - st.received_ms) : "never") + (stale ? " · stale" : "");
}

function renderTile(name) {
  const st = view.stations.get(name);
  if (!st) return;
  let t = view.tiles.get(name);
  if (!t) {
    t = makeTile(name);
    view.tiles.set(name, t);
    placeTile(name, t);
  }
  const now = nowServer();
  t.state.textContent = stateWord(st.state);
  t.state.className = "state " + stateClass(st.state);
  t.root.classList.toggle("tripped", st.state === "tripped");
  t.root.classList.toggle("offline", st.state === "offline");
  t.root.dataset.state = textOf(st.state, "");
  renderAge(t, st, now);
  t.counts.textContent = "since start " + textOf(st.limit_overs, "?") + " · today " + textOf(st.today, "?");
  t.problem.textContent = typeof st.problem === "string" ? st.problem : "";
  t.problem.title = t.problem.textContent;
  const lo = st.last;
  if (lo) {
    t.time.textContent = "last " + shortTime(lo.time) + (lo.crossed ? " · " + lo.crossed : "");
    t.time.title = textOf(lo.time, "");
    const key = textOf(lo.id, "") + "|" + lo.received_ms;
    const drawn = view.drawn[name];
    if (!drawn || drawn.key !== key) {
      drawTrace(t.canvas, lo);
      view.drawn[name] = { key, id: lo.id, values: lo.values, upper_V: lo.upper_V, lower_V: lo.lower_V,
                           trigger_index: lo.trigger_index, shownAt: Date.now() };
    }
  } else {
    t.time.textContent = "no limit-over yet";
  }
  t.root.title = name + (st.device ? " · " + st.device : "") + (st.driver ? " (" + st.driver + ")" : "");
}

function renderSummary() {
  const counts = {};
  let stale = 0;
  const now = nowServer();
  for (const st of view.stations.values()) {
    const w = stateWord(st.state);
    counts[w] = (counts[w] || 0) + 1;
    if (isStale(st, now)) stale++;
  }
  const parts = [view.stations.size + " stations"];
  for (const w of ["tripped", "armed", "free run", "online", "stopped", "offline", "unknown"]) {
    if (counts[w]) parts.push(counts[w] + " " + w);
  }
  if (stale) parts.push(stale + " stale");
  document.getElementById("summary").textContent = parts.join(" · ");
}

// Changes are drawn together, at most five times a second: a busy line then costs the browser
// one layout and paint per batch rather than one per message.
const BATCH_MS = 200;
let lastFlush = 0;
function schedule() {
  if (view.frame) return;
  const wait = Math.max(0, lastFlush + BATCH_MS - performance.now());
  view.frame = setTimeout(() => requestAnimationFrame(flush), wait);
}

function flush() {
  lastFlush = performance.now();
  view.frame = 0;
  for (const name of view.pending) renderTile(name);
  view.pending.clear();
  renderSummary();
  view.updates++;
}

function take(st, nowMs) {
  if (!st || typeof st.name !== "string") return;
  if (typeof nowMs === "number") view.offsetMs = nowMs - Date.now();
  view.stations.set(st.name, st);
  view.pending.add(st.name);
  schedule();
  if (view.open === st.name) scheduleHistory();
}

function tick() {
  const now = nowServer();
  for (const [name, t] of view.tiles) renderAge(t, view.stations.get(name), now);
  renderSummary();
}

function connect() {
  const link = document.getElementById("link");
  const source = new EventSource("events");
  source.addEventListener("open", () => { link.textContent = "live"; link.className = "link-up"; });
  source.addEventListener("error", () => { link.textContent = "reconnecting…"; link.className = "link-down"; });
  source.addEventListener("snapshot", e => {
    const data = JSON.parse(e.data);
    for (const st of data.stations || []) take(st, data.now_ms);
  });
  source.addEventListener("station", e => {
    const data = JSON.parse(e.data);
    take(data.station, data.now_ms);
  });
}

// One station on its own: its limit-overs newest first, with a row for each gap in its numbers.
function openStation(name) {
  view.open = name;
  view.historyShownKey = "";
  document.getElementById("station").hidden = false;
  document.getElementById("grid").hidden = true;
  if (location.hash !== "#" + encodeURIComponent(name)) history.replaceState(null, "", "#" + encodeURIComponent(name));
  document.getElementById("station-name").textContent = name;
  document.querySelector("#history tbody").replaceChildren();
  loadHistory();
  document.getElementById("back").focus();
}

function closeStation() {
  view.open = null;
  document.getElementById("station").hidden = true;
  document.getElementById("grid").hidden = false;
  history.replaceState(null, "", location.pathname + location.search);
  const t = view.tiles.get(document.getElementById("station-name").textContent);
  if (t) t.root.focus();
}

function scheduleHistory() {
  if (view.historyTimer) return;
  view.historyTimer = setTimeout(() => { view.historyTimer = 0; loadHistory(); }, 500);
}

function cell(row, text, cls) { const td = el("td", cls, text); row.append(td); return td; }

// Volts as the stations print them: three decimals.
function fmtV(x) { return typeof x === "number" && isFinite(x) ? x.toFixed(3) : "—"; }
function longTime(t) { return typeof t === "string" ? t.replace("T", " ") : "?"; }

async function loadHistory() {
  const name = view.open;
  if (name === null) return;
  let data;
  try {
    const r = await fetch("api/history?" + new URLSearchParams({ station: name, limit: "100" }));
    if (!r.ok) { document.getElementById("history-note").textContent = "history: " + r.status; return; }
    data = await r.json();
  } catch (err) {
    document.getElementById("history-note").textContent = "history could not be loaded";
    return;
  }
  if (view.open !== name) return;
  const st = data.station || {};
  const state = document.getElementById("station-state");
  state.textContent = stateWord(st.state);
  state.className = "state " + stateClass(st.state);
  const info = [textOf(st.device, "?") + " (" + textOf(st.driver, "?") + ")"];
  if (typeof st.since === "string") info.push("in this state since " + longTime(st.since));
  info.push("since start " + textOf(st.limit_overs, "?"), "today " + textOf(st.today, "?"));
  if (num(st.upper_V) !== null || num(st.lower_V) !== null) info.push("armed " + fmtV(st.lower_V) + " … " + fmtV(st.upper_V) + " V");
  if (num(st.spool_backlog)) info.push(st.spool_backlog + " waiting in its spool");
  if (st.missing) info.push(st.missing + " messages missing");
  document.getElementById("station-info").textContent = info.join(" · ");
  document.getElementById("station-problem").textContent = typeof st.problem === "string" ? st.problem : "";
  const rows = Array.isArray(data.rows) ? data.rows : [];
  const key = rows.map(r => r.kind === "gap" ? "g" + r.after_seq + "/" + r.missing : textOf(r.id, "") + r.picture).join(",");
  if (key === view.historyShownKey) return;
  view.historyShownKey = key;
  const body = document.querySelector("#history tbody");
  const out = [];
  const traces = [];
  for (const r of rows) {
    const tr = el("tr");
    if (r.kind === "gap") {
      tr.className = "gap";
      const n = num(r.missing);
      const td = cell(tr, (n === 1 ? "1 message missing" : textOf(n, "?") + " messages missing") +
        " (after seq " + textOf(r.after_seq, "?") + ")");
      td.colSpan = 7;
      out.push(tr);
      continue;
    }
    tr.className = "limit-over";
    tr.dataset.id = textOf(r.id, "");
    cell(tr, longTime(r.time)).title = "count " + textOf(r.count, "?") + ", seq " + textOf(r.seq, "?");
    cell(tr, textOf(r.crossed, "?"));
    cell(tr, fmtV(r.min_V), "num");
    cell(tr, fmtV(r.max_V), "num");
    cell(tr, fmtV(r.lower_V) + " … " + fmtV(r.upper_V), "num");
    const canvas = el("canvas");
    cell(tr, undefined).append(canvas);
    traces.push([canvas, r]);
    const pic = cell(tr, r.picture ? undefined : "—");
    if (r.picture) {
      const a = el("a");
      const url = "api/picture?" + new URLSearchParams({ station: name, id: textOf(r.id, "") });
      a.href = url;
      a.target = "_blank";
      a.rel = "noopener";
      const img = el("img");
      img.src = url;
      img.alt = "picture of " + textOf(r.id, "");
      a.append(img);
      pic.append(a);
    }
    out.push(tr);
  }
  body.replaceChildren(...out);
  for (const [canvas, r] of traces) drawTrace(canvas, r);
  document.getElementById("history-note").textContent =
    rows.length ? "" : "no limit-overs kept for this station";
}

document.getElementById("back").addEventListener("click", closeStation);
document.addEventListener("keydown", e => { if (e.key === "Escape" && view.open !== null) closeStation(); });
window.addEventListener("resize", () => { for (const [name, t] of view.tiles) { t.canvas.sized = false; delete view.drawn[name]; view.pending.add(name); }
  schedule(); });
setInterval(tick, 1000);
connect();
if (location.hash.length > 1) openStation(decodeURIComponent(location.hash.slice(1)));
