// The live page: one row per channel and a plot of its recent values, kept current by
// the server's event stream (/api/events). The first event holds every channel with the
// recent values the server keeps; each later one only the values that came since.
"use strict";

const keptSeconds = 600;
const channels = new Map(); // "port:key" -> {row, cells, times, values, plot}
let lastState = null;

function channelId(c) { return c.port + ":" + c.key; }

function ageText(seconds) {
  if (seconds === null || seconds === undefined) return "";
  if (seconds < 60) return seconds.toFixed(1) + " s";
  if (seconds < 3600) return (seconds / 60).toFixed(1) + " min";
  return (seconds / 3600).toFixed(1) + " h";
}

// Seven significant digits, as pollhost's readable lines show values (the exact value
// is in the cell's title and in /api/channels).
function valueText(value) {
  if (value === null || value === undefined) return "";
  return String(Number(value.toPrecision(7)));
}

function cell(row, className) {
  const td = document.createElement("td");
  if (className) td.className = className;
  row.appendChild(td);
  return td;
}

function plotWidth(box) { return Math.max(200, box.clientWidth - 10); }

function makePlot(entry, c) {
  const box = document.createElement("div");
  box.className = "plot";
  box.dataset.channel = channelId(c);
  const title = document.createElement("h2");
  title.textContent = "port " + c.port + ", key " + c.key + (c.name ? ": " + c.name : "") +
                      (c.unit ? " (" + c.unit + ")" : "");
  box.appendChild(title);
  document.getElementById("plots").appendChild(box);
  entry.plot = new uPlot({
    width: plotWidth(box), height: 160,
    legend: { show: false },
    scales: { x: { time: true } },
    series: [{}, { label: c.name || channelId(c), stroke: "#2e86c1", width: 1.5 }],
    axes: [{ stroke: "#888" }, { stroke: "#888", size: 60 }],
  }, [entry.times, entry.values], box);
  entry.box = box;
}

function addChannel(c) {
  const row = document.createElement("tr");
  row.dataset.channel = channelId(c);
  const cells = {};
  cell(row, "").textContent = c.port;
  cell(row, "").textContent = c.key;
  cell(row, "name").textContent = c.name;
  cells.value = cell(row, "value number");
  cells.unit = cell(row, "unit");
  cells.age = cell(row, "age number");
  cells.failures = cell(row, "failures number");
  cells.failure = cell(row, "failure");
  document.querySelector("#channels tbody").appendChild(row);
  const entry = { row, cells, times: [], values: [], plot: null };
  channels.set(channelId(c), entry);
  return entry;
}

function showFailure(td, failure) {
  td.textContent = "";
  if (!failure) return;
  const text = document.createElement("span");
  text.className = "failure-text";
  text.textContent = failure.text;
  td.appendChild(text);
  if (failure.meaning) {
    const meaning = document.createElement("span");
    meaning.className = "meaning";
    meaning.textContent = failure.meaning;
    td.appendChild(meaning);
  }
  td.title = new Date(failure.time * 1000).toLocaleString();
}

function showPorts(state) {
  const box = document.getElementById("ports");
  box.textContent = "";
  for (const p of state.ports) {
    const item = document.createElement("span");
    item.className = "port" + (p.online ? "" : " offline");
    item.dataset.port = p.port;
    item.textContent = "port " + p.port + (p.online ? ": online, " + p.cycles + " cycles"
                                                     : ": offline, " + p.reason);
    box.appendChild(item);
  }
}

function apply(state) {
  const offline = new Set(state.ports.filter((p) => !p.online).map((p) => p.port));
  for (const c of state.channels) {
    const entry = channels.get(channelId(c)) || addChannel(c);
    entry.cells.value.textContent = valueText(c.value);
    entry.cells.value.title = c.value === null ? ""
                              : String(c.value) + (c.raw === null ? "" : " (raw " + c.raw + ")");
    entry.cells.unit.textContent = c.unit || "";
    entry.cells.age.textContent = ageText(c.age);
    entry.cells.failures.textContent = c.failures;
    showFailure(entry.cells.failure, c.last_failure);
    entry.row.classList.toggle("failing", c.last_failure !== null &&
                               (c.time === null || c.last_failure.time >= c.time));
    entry.row.classList.toggle("offline", offline.has(c.port));
    if (c.recent.length > 0) {
      for (const [t, v] of c.recent) { entry.times.push(t); entry.values.push(v); }
      const oldest = entry.times[entry.times.length - 1] - keptSeconds;
      let drop = 0;
      while (drop < entry.times.length && entry.times[drop] < oldest) drop++;
      entry.times.splice(0, drop);
      entry.values.splice(0, drop);
      // A channel gets its plot with its first value: one that only fails has none.
      if (!entry.plot) makePlot(entry, c);
      else entry.plot.setData([entry.times, entry.values]);
    }
  }
  showPorts(state);
  lastState = state;
  document.body.dataset.version = state.version;
}

function connect() {
  const status = document.getElementById("connection");
  const events = new EventSource("/api/events");
  events.addEventListener("open", () => {
    status.textContent = "live";
    status.className = "connection open";
  });
  events.addEventListener("state", (message) => apply(JSON.parse(message.data)));
  events.addEventListener("error", () => {
    status.textContent = "connection lost, retrying";
    status.className = "connection lost";
  });
}

window.addEventListener("resize", () => {
  for (const entry of channels.values()) {
    if (entry.plot) entry.plot.setSize({ width: plotWidth(entry.box), height: 160 });
  }
});

connect();
