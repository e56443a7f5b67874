// The session interface: shows what the viewer posts and sends the viewer the user's commands.
// Every text from the viewer goes in through textContent only.
"use strict";

const PAGE = "session interface 0.1.87";
const $ = id => document.getElementById(id);
const state = { settings: {}, transfer: null, stream: {}, runtime: {}, view: {}, capabilities: {}, lastStats: {} };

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
  for (const panel of document.querySelectorAll(".panel, .menu")) {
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
      revealZone: { x: 0, y: document.body.dataset.dock === "bottom" ? innerHeight - 8 : 0, width: innerWidth, height: 8 },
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

function showState(m) {
  state.connection = m.state;
  // The state's name stays for scripts that read the page; a person reads the sentence, the log the detail.
  setText("state-text", m.state);
  setText("state-sentence", stateSentence(m.state, m.reason));
  $("state-sentence").title = m.detail || "";
  if (m.state !== "connected") setBar(true);
  else scheduleHide();
}

// A change made in the settings panel leaves the panel as it is (its control keeps the focus); any other
// change shows there too.
function changeSettings(changes, fromPanel = false) {
  state.settings = Object.assign({}, state.settings, changes);
  showToggles();
  showLook();
  if (!fromPanel) showSettingsPanel();
  send({ type: "settings", settings: state.settings, changed: Object.keys(changes) });
}
function changeSetting(key, value, fromPanel = false) { changeSettings({ [key]: value }, fromPanel); }

function showSettings(settings) {
  state.settings = settings || {};
  showToggles();
  showLook();
  showSettingsPanel();
  queueLayout();
}

// The bar's edge, place and behaviour and the colours follow their settings.
function showLook() {
  const body = document.body;
  body.dataset.accent = state.settings.accent || "brand";
  body.dataset.dock = state.settings.dockEdge === "bottom" ? "bottom" : "top";
  const offset = Math.min(1, Math.max(0, Number(state.settings.dockOffset ?? 0.5)));
  $("toolbar").style.setProperty("--dock-offset", String(Number.isFinite(offset) ? offset : 0.5));
  show("stats", state.settings.statsOverlay === true);
  setToggle("btn-stats", state.settings.statsOverlay === true);
  scheduleHide();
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

// The bar hides itself a while after the pointer left it, unless a menu is open or the session is not
// connected (then Reconnect and the state stay in view).
const HIDE_AFTER_MS = 2500;
let hideTimer = null;
let overBar = false;

function barShown() { return !$("toolbar").hidden; }
function openMenu() { return document.querySelector(".menu:not([hidden])"); }

function closeMenus() {
  for (const menu of document.querySelectorAll(".menu")) menu.hidden = true;
  for (const button of document.querySelectorAll(".menu-button")) button.setAttribute("aria-expanded", "false");
  queueLayout();
}

function toggleMenu(button) {
  const menu = $(button.id + "-items");
  const opening = menu.hidden;
  closeMenus();
  menu.hidden = !opening;
  button.setAttribute("aria-expanded", String(opening));
  queueLayout();
  scheduleHide();
}

function scheduleHide() {
  clearTimeout(hideTimer);
  hideTimer = null;
  if (!barShown() || overBar || openMenu() || state.connection !== "connected") return;
  if (state.settings.dockBehavior === "visible") return;
  // "hidden" keeps the bar for only a moment after its edge brought it.
  hideTimer = setTimeout(() => setBar(false), state.settings.dockBehavior === "hidden" ? HIDE_AFTER_MS / 3 : HIDE_AFTER_MS);
}

function setBar(on) {
  if (!on) closeMenus();
  $("toolbar").hidden = !on;
  showHints();
  queueLayout();
  scheduleHide();
}

function setToggle(id, on) { $(id).setAttribute("aria-pressed", String(Boolean(on))); }

function togglePanel(id, button) {
  show(id, $(id).hidden);
  setToggle(button, !$(id).hidden);
}

function showHints() {
  const pan = Boolean(state.view.panView);
  const mouse = barShown() && state.settings.mouseMode === "relative";
  const keyboard = barShown() && state.runtime.keyboard === "active";
  $("hint-pan").hidden = !pan;
  $("hint-mouse").hidden = !mouse;
  $("hint-keyboard").hidden = !keyboard;
  show("hints", pan || mouse || keyboard);
}

function showToggles() {
  setToggle("btn-mute", state.settings.muted === true);
  setToggle("btn-relative-mouse", state.settings.mouseMode === "relative");
  setToggle("btn-pan-view", state.view.panView);
  setText("zoom-text", Math.round(100 * (Number(state.view.zoom) || 1)) + " %");
  showHints();
}

function zoomBy(factor) { action("zoom", { factor, x: innerWidth / 2, y: innerHeight / 2 }); }

const commands = {
  settings: () => togglePanel("settings", "btn-settings"),
  toolbar: () => setBar(!barShown()),
  fullscreen: () => action("fullscreen"),
  releaseMouse: () => action("releaseMouse"),
  mouseMode: () => changeSetting("mouseMode", state.settings.mouseMode === "relative" ? "auto" : "relative"),
  stats: () => changeSetting("statsOverlay", state.settings.statsOverlay !== true),
  mute: () => changeSetting("muted", !state.settings.muted),
  escape: () => action("keys", { codes: ["Escape"] }),
  releaseKeys: () => action("releaseKeys"),
  display: () => { show("settings", true); setToggle("btn-settings", true); },
  disconnect: () => action("disconnect"),
  reveal: () => setBar(true),
  "stream-pointerdown": () => { setBar(false); show("settings", false); setToggle("btn-settings", false); },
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
  runtime(m) { state.runtime = m.status || {}; showFacts(); showHints(); },
  state: showState,
  stats(m) { showStats(m); },
  displays(m) { state.displayList = m.list || []; showFacts(); showSettingsPanel(); },
  // The host's stream facts come nested under `stream`.
  stream(m) { state.stream = m.stream || {}; showFacts(); showSettingsPanel(); },
  settings(m) { showSettings(m.settings); },
  window(m) { setToggle("btn-fullscreen", m.fullscreen); },
  // The view's numbers come nested under `view`.
  view(m) { state.view = m.view || {}; showToggles(); showFacts(); },
  log(m) { notice(m.level, m.message); },
  transfer(m) { showTransfer(m.transfer); },
  command(m) { const run = commands[m.action]; if (run) run(); },
  home(m) { showHome(m.home); },
  audio(m) { state.audio = Boolean(m.available); showFacts(); },
  gamepads(m) { state.gamepads = m.count; showFacts(); },
  gamepad(m) { state.gamepad = m; showFacts(); },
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
for (const button of document.querySelectorAll(".menu-button"))
  button.addEventListener("click", () => toggleMenu(button));
// A command from a menu closes it.
for (const menu of document.querySelectorAll(".menu"))
  menu.addEventListener("click", event => { if (event.target.closest("button") && !event.target.closest(".row")) closeMenus(); });
$("btn-settings").addEventListener("click", () => togglePanel("settings", "btn-settings"));
$("btn-stats").addEventListener("click", commands.stats);
$("btn-close-stats").addEventListener("click", () => changeSetting("statsOverlay", false));
$("btn-close-settings").addEventListener("click", () => { show("settings", false); setToggle("btn-settings", false); });
$("btn-close-transfers").addEventListener("click", () => { show("transfers", false); setToggle("btn-transfers", false); });
$("btn-transfers").addEventListener("click", () => togglePanel("transfers", "btn-transfers"));
$("btn-pan-view").addEventListener("click", () => action("panView", { on: !state.view.panView }));
$("btn-leave-pan").addEventListener("click", () => action("panView", { on: false }));
$("btn-relative-mouse").addEventListener("click", commands.mouseMode);
$("btn-mute").addEventListener("click", commands.mute);
$("btn-zoom-in").addEventListener("click", () => zoomBy(1.25));
$("btn-zoom-out").addEventListener("click", () => zoomBy(0.8));
$("btn-hide-bar").addEventListener("click", () => setBar(false));
$("toolbar").addEventListener("pointerenter", () => { overBar = true; scheduleHide(); });
$("toolbar").addEventListener("pointerleave", () => { overBar = false; scheduleHide(); });
addEventListener("keydown", event => {
  if (event.key !== "Escape") return;
  if (state.view.panView) action("panView", { on: false });
  else if (openMenu()) closeMenus();
  else setBar(false);
});
addEventListener("resize", queueLayout);
new ResizeObserver(queueLayout).observe(document.body);

showSettingsPanel();
send({ type: "ready", v: 1, page: PAGE });
postLayout();
