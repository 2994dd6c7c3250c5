// The stored runs' page: pick a run, its channels and a time range; each channel is
// plotted from the server's down-sampled series (/api/runs/ID/series), and the range
// can be downloaded as CSV (/api/runs/ID/csv).
"use strict";

const plots = [];
let currentRun = null;

function isoText(seconds) { return new Date(seconds * 1000).toISOString(); }

// "2027-01-04T05:30:00Z", or seconds since 1970; null for an empty field.
function readTime(text) {
  text = text.trim();
  if (text === "") return null;
  if (/^-?[0-9]+(\.[0-9]*)?$/.test(text)) return Number(text);
  const ms = Date.parse(text);
  if (Number.isNaN(ms)) throw new Error("not a time: " + text);
  return ms / 1000;
}

async function getJson(url) {
  const response = await fetch(url, { credentials: "same-origin" });
  const body = await response.json();
  if (!response.ok) throw new Error(body.error || response.statusText);
  return body;
}

function chosenChannels() {
  return [...document.querySelectorAll("#channel-choice input:checked")].map((i) => i.value);
}

// A field as the page filled it in means the run's exact time (the text shows only
// milliseconds, which would cut off a value at the range's end).
function fieldTime(id) {
  const field = document.getElementById(id);
  if (field.value === field.dataset.shown) return Number(field.dataset.exact);
  return readTime(field.value);
}

function showTime(id, seconds) {
  const field = document.getElementById(id);
  field.value = field.dataset.shown = isoText(seconds);
  field.dataset.exact = seconds;
}

function range() {
  return { from: fieldTime("from"), to: fieldTime("to") };
}

function updateCsvLink() {
  if (!currentRun) return;
  const link = document.getElementById("csv");
  const params = new URLSearchParams({ channels: chosenChannels().join(",") });
  try {
    const { from, to } = range();
    if (from !== null) params.set("from", from);
    if (to !== null) params.set("to", to);
  } catch (e) { /* shown when plotting */ }
  link.href = "/api/runs/" + currentRun.run + "/csv?" + params.toString();
  link.download = "run-" + currentRun.run + ".csv";
}

async function chooseRun(id) {
  currentRun = await getJson("/api/runs/" + id);
  const box = document.getElementById("channel-choice");
  box.querySelectorAll("label").forEach((l) => l.remove());
  currentRun.channels.forEach((c, index) => {
    const label = document.createElement("label");
    const input = document.createElement("input");
    input.type = "checkbox";
    input.value = c.port + ":" + c.key;
    input.checked = index < 4;
    input.addEventListener("change", updateCsvLink);
    label.appendChild(input);
    label.append(" port " + c.port + ", key " + c.key + (c.name ? ": " + c.name : ""));
    box.appendChild(label);
  });
  showTime("from", currentRun.first_time);
  showTime("to", currentRun.last_time);
  updateCsvLink();
  await plot();
}

async function plot() {
  const message = document.getElementById("message");
  message.textContent = "";
  const box = document.getElementById("plots");
  while (plots.length > 0) plots.pop().destroy();
  box.textContent = "";
  let drawn = 0;
  try {
    const { from, to } = range();
    for (const id of chosenChannels()) {
      const [port, key] = id.split(":");
      const c = currentRun.channels.find((x) => String(x.port) === port && String(x.key) === key);
      const card = document.createElement("div");
      card.className = "plot";
      card.dataset.channel = id;
      const title = document.createElement("h2");
      title.textContent = "port " + port + ", key " + key + (c && c.name ? ": " + c.name : "") +
                          (c && c.unit ? " (" + c.unit + ")" : "");
      card.appendChild(title);
      box.appendChild(card);
      const width = Math.max(200, card.clientWidth - 10);
      const params = new URLSearchParams({ port, key, points: String(Math.min(10000, width * 2)) });
      if (from !== null) params.set("from", from);
      if (to !== null) params.set("to", to);
      const series = await getJson("/api/runs/" + currentRun.run + "/series?" + params);
      const times = series.points.map((p) => p[0]);
      const values = series.points.map((p) => p[1]);
      plots.push(new uPlot({
        width, height: 200,
        legend: { show: false },
        scales: { x: { time: true } },
        series: [{}, { label: id, stroke: "#2e86c1", width: 1.5 }],
        axes: [{ stroke: "#888" }, { stroke: "#888", size: 60 }],
      }, [times, values], card));
      card.dataset.points = series.points.length;
      drawn++;
    }
  } catch (e) {
    message.textContent = e.message;
  }
  updateCsvLink();
  document.body.dataset.plotted = drawn;
}

async function start() {
  const store = await getJson("/api/runs");
  document.getElementById("store").textContent = store.store;
  const select = document.getElementById("run");
  for (const run of store.runs) {
    const option = document.createElement("option");
    option.value = run.run;
    option.textContent = "run " + run.run + ", " + new Date(run.start_time * 1000).toLocaleString() +
                         ", " + run.values + " values";
    select.appendChild(option);
  }
  select.addEventListener("change", () => chooseRun(select.value));
  document.getElementById("choice").addEventListener("submit", (event) => {
    event.preventDefault();
    plot();
  });
  document.getElementById("from").addEventListener("change", updateCsvLink);
  document.getElementById("to").addEventListener("change", updateCsvLink);
  if (store.runs.length > 0) await chooseRun(store.runs[0].run);
  else document.getElementById("message").textContent = "no runs in " + store.store;
}

window.addEventListener("resize", () => {
  for (const p of plots) p.setSize({ width: Math.max(200, p.root.parentNode.clientWidth - 10), height: 200 });
});

start().catch((e) => { document.getElementById("message").textContent = e.message; });
