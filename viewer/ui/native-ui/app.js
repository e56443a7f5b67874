// The session interface: shows what the viewer posts and sends the viewer the user's commands.
// Every text from the viewer goes in through textContent only.
"use strict";

const PAGE = "session interface 0.1.87";
const $ = id => document.getElementById(id);
const state = { settings: {}, transfer: null, stream: {}, runtime: {}, view: {}, capabilities: {} };

function send(message) {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmarsh;
  if (handler) handler.postMessage(JSON.stringify(message));
}
const action = (name, members = {}) => send({ type: "action", action: Object.assign({ name }, members) });

function rectOf(element) {
  const r = element.getBoundingClientRect();
  return { x: r.left, y: r.top, width: r.width, height: r.height };
}

let layoutQueued = false;
function postLayout() {
  layoutQueued = false;
  const regions = [];
  for (const panel of document.querySelectorAll(".panel")) {
    if (panel.hidden || getComputedStyle(panel).display === "none") continue;
    const r = rectOf(panel);
    if (r.width > 0 && r.height > 0) regions.push(r);
  }
  send({
    type: "layout",
    layout: {
      regions,
      modal: false,
      reducedMotion: matchMedia("(prefers-reduced-motion: reduce)").matches,
      revealZone: { x: 0, y: 0, width: innerWidth, height: 8 },
      scale: devicePixelRatio,
      viewport: { width: innerWidth, height: innerHeight },
    },
  });
}
function queueLayout() {
  if (layoutQueued) return;
  layoutQueued = true;
  setTimeout(postLayout, 0);
}

function show(id, on) {
  $(id).hidden = !on;
  queueLayout();
}

function setText(id, text) { $(id).textContent = text == null ? "" : String(text); }

function notice(level, message) {
  const item = document.createElement("div");
  item.className = "notice " + level;
  item.textContent = message;
  $("notices").appendChild(item);
  while ($("notices").childElementCount > 4) $("notices").firstElementChild.remove();
  queueLayout();
  setTimeout(() => { item.remove(); queueLayout(); }, 8000);
}

function fillList(list, entries) {
  list.replaceChildren();
  for (const [name, value] of entries) {
    if (value === undefined || value === null || value === "") continue;
    const dt = document.createElement("dt");
    dt.textContent = name;
    const dd = document.createElement("dd");
    dd.id = "stat-" + name;
    dd.textContent = typeof value === "object" ? JSON.stringify(value) : String(value);
    list.append(dt, dd);
  }
}

function showState(m) {
  setText("state-text", m.state);
  setText("state-reason", m.reason);
  setText("state-detail", m.detail);
}

function showStats(m) {
  const s = m.stats || {};
  fillList($("stats-list"), [
    ["fps", s.fps], ["presentedFps", m.presentedFps], ["bitrateKbps", s.bitrateKbps], ["width", s.width],
    ["height", s.height], ["codec", s.codec], ["decoder", s.decoder], ["path", s.path], ["rttMs", s.rttMs],
    ["jitterMs", s.jitterMs], ["decodeMs", s.decodeMs], ["packetsLost", s.packetsLost],
    ["packetLossPct", s.packetLossPct], ["inputRttMs", s.inputRttMs], ["encoder", s.encoder],
    ["fecPercent", s.fecPercent], ["audioBufferMs", s.audioBufferMs], ["pacingMs", m.pacingMs],
  ]);
}

function showFacts() {
  const st = state.stream, rt = state.runtime;
  fillList($("facts-list"), [
    ["layoutStatus", st.layoutStatus], ["allDisplays", st.allDisplays], ["adaptiveResolution", st.adaptiveResolution],
    ["hostLocked", st.hostLocked], ["keyboard", rt.keyboard], ["keyboardReason", rt.keyboardReason],
    ["fullscreenError", rt.fullscreenError], ["audioError", rt.audioError], ["renderer", state.renderer],
    ["displays", state.displays], ["zoom", state.view.zoom], ["audio", state.audio], ["gamepads", state.gamepads],
    ["gamepad", state.gamepad], ["h265Stalled", state.h265Stalled],
  ]);
}

function settingControl(key, value) {
  const row = document.createElement("label");
  row.className = "setting";
  const name = document.createElement("span");
  name.textContent = key;
  let input;
  if (typeof value === "boolean") {
    input = document.createElement("input");
    input.type = "checkbox";
    input.checked = value;
  } else {
    input = document.createElement("input");
    input.type = typeof value === "number" ? "number" : "text";
    input.value = value == null ? "" : typeof value === "object" ? JSON.stringify(value) : String(value);
  }
  input.id = "setting-" + key;
  input.addEventListener("change", () => {
    let next;
    if (input.type === "checkbox") next = input.checked;
    else if (input.type === "number") next = Number(input.value);
    else if (typeof value === "object" && value !== null) {
      try { next = JSON.parse(input.value); } catch { return; }
    } else next = input.value;
    changeSetting(key, next);
  });
  row.append(name, input);
  return row;
}

function changeSetting(key, value) {
  state.settings = Object.assign({}, state.settings, { [key]: value });
  send({ type: "settings", settings: state.settings, changed: [key] });
}

function showSettings(settings) {
  state.settings = settings || {};
  const list = $("settings-list");
  list.replaceChildren();
  for (const key of Object.keys(state.settings).sort()) list.appendChild(settingControl(key, state.settings[key]));
  queueLayout();
}

function showTransfer(t) {
  state.transfer = t;
  setText("transfer-status", t.status);
  const list = $("transfer-list");
  list.replaceChildren();
  for (const p of t.transfers || []) {
    const item = document.createElement("li");
    item.id = "transfer-" + p.id;
    const percent = p.size > 0 ? Math.floor((100 * p.bytes) / p.size) : 0;
    item.textContent = `${p.direction} ${p.name}: ${percent} % (${p.state})` + (p.error ? ` ${p.error}` : "");
    const cancel = document.createElement("button");
    cancel.id = "btn-cancel-" + p.id;
    cancel.textContent = "Cancel";
    cancel.addEventListener("click", () => action("cancelTransfer", { id: p.id }));
    item.appendChild(cancel);
    list.appendChild(item);
  }
  const files = $("remote-files");
  files.replaceChildren();
  (t.remoteFiles || []).forEach((f, index) => {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.id = "btn-receive-file-" + index;
    button.textContent = `Receive ${f.name} (${f.size} bytes)`;
    button.addEventListener("click", () => action("receiveFile", { index }));
    item.appendChild(button);
    files.appendChild(item);
  });
  show("transfers", Boolean(t.available && (t.status || (t.transfers || []).length || (t.remoteFiles || []).length || t.reveal)));
}

function showHome(home) {
  const list = $("computers");
  list.replaceChildren();
  for (const c of (home && home.computers) || []) {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.id = "btn-connect-" + c.id;
    button.textContent = (c.name || c.id) + (c.online ? "" : " (offline)");
    button.disabled = !c.online;
    button.addEventListener("click", () => action("connect", { device: c.id }));
    item.appendChild(button);
    list.appendChild(item);
  }
  show("home", Boolean(home));
}

const commands = {
  settings: () => show("settings", $("settings").hidden),
  toolbar: () => show("toolbar", $("toolbar").hidden),
  fullscreen: () => action("fullscreen"),
  releaseMouse: () => action("releaseMouse"),
  mouseMode: () => changeSetting("mouseMode", state.settings.mouseMode === "relative" ? "auto" : "relative"),
  stats: () => show("stats", $("stats").hidden),
  mute: () => changeSetting("muted", !state.settings.muted),
  escape: () => action("keys", { codes: ["Escape"] }),
  releaseKeys: () => action("releaseKeys"),
  display: () => show("settings", true),
  disconnect: () => action("disconnect"),
  reveal: () => show("toolbar", true),
  "stream-pointerdown": () => { show("settings", false); },
};

const handlers = {
  init(m) {
    state.capabilities = m.capabilities || {};
    state.renderer = m.renderer;
    showState(m);
    showSettings(m.settings);
    $("btn-update").hidden = !state.capabilities.appUpdate;
    if (m.home) showHome(m.home);
    showFacts();
  },
  runtime(m) { state.runtime = m.status || {}; showFacts(); },
  state: showState,
  stats(m) { showStats(m); },
  displays(m) { state.displays = (m.list || []).length; showFacts(); },
  stream(m) { state.stream = m; showFacts(); },
  settings(m) { showSettings(m.settings); },
  window(m) { setText("btn-fullscreen", m.fullscreen ? "Leave full screen" : "Full screen"); },
  view(m) { state.view = m; $("btn-pan-view").setAttribute("aria-pressed", String(Boolean(m.panView))); showFacts(); },
  log(m) { notice(m.level, m.message); },
  transfer(m) { showTransfer(m.transfer); },
  command(m) { const run = commands[m.action]; if (run) run(); },
  home(m) { showHome(m.home); },
  audio(m) { state.audio = m.available ? "available" : "unavailable"; showFacts(); },
  gamepads(m) { state.gamepads = m.count; showFacts(); },
  gamepad(m) { state.gamepad = [m.slot, m.state, m.player, m.reason].filter(v => v != null).join(" "); showFacts(); },
  codec(m) { state.h265Stalled = m.h265Stalled; showFacts(); },
};

window.addEventListener("message", event => {
  const m = event.data;
  if (!m || typeof m !== "object") return;
  const handle = handlers[m.type];
  if (handle) handle(m);
});

for (const button of document.querySelectorAll("button[data-action]"))
  button.addEventListener("click", () => action(button.dataset.action));
$("btn-settings").addEventListener("click", () => show("settings", $("settings").hidden));
$("btn-stats").addEventListener("click", () => show("stats", $("stats").hidden));
$("btn-pan-view").addEventListener("click", () => action("panView", { on: !state.view.panView }));
addEventListener("resize", queueLayout);
new ResizeObserver(queueLayout).observe(document.body);

send({ type: "ready", v: 1, page: PAGE });
postLayout();
