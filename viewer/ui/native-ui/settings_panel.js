// The settings panel: every setting of the settings file as a labelled control in its group, choices shown as
// words, numbers with their ranges; a change goes to the program as the whole settings object.
"use strict";

const choice = (value, text) => ({ value, text });
const CORNERS = [
  { text: "Top left", x: 0, y: 0 }, { text: "Top right", x: 1, y: 0 },
  { text: "Bottom left", x: 0, y: 1 }, { text: "Bottom right", x: 1, y: 1 },
];

// kind: "choice" (a select), "check" (a checkbox), "range" (a slider with its ends), "display", "corner" or
// "buttons" (actions, not settings). `fallback` is the value the program uses when the key is missing.
const SETTING_GROUPS = [
  { id: "connection", title: "Connection", rows: [
    { key: "resolution", label: "Resolution", kind: "choice", fallback: "auto", choices: [
      choice("auto", "Auto"), choice("native", "Native"), choice(2160, "2160p"), choice(1440, "1440p"),
      choice(1080, "1080p"), choice(720, "720p"), choice(480, "480p"), choice(360, "360p")] },
    { key: "bandwidth", label: "Maximum bandwidth", kind: "choice", fallback: "auto", choices: [
      choice("auto", "Auto"), ...[5, 10, 20, 30, 50, 80, 100].map(n => choice(n, `${n} Mbit/s`))] },
    { key: "fps", label: "Frame rate limit", kind: "choice", fallback: 120,
      choices: [30, 60, 120].map(n => choice(n, `${n} FPS`)) },
    { key: "priority", label: "Priority", kind: "choice", fallback: "smoothness",
      choices: [choice("smoothness", "Smoothness"), choice("quality", "Quality")] },
    { key: "codec", label: "Video codec", kind: "choice", fallback: "auto",
      choices: [choice("auto", "Auto (H.265 where this app decodes it)"), choice("h264", "H.264")] },
    { key: "motion", label: "Motion", kind: "choice", fallback: "even",
      choices: [choice("even", "Even (frame pacing)"), choice("instant", "Instant")] },
    { key: "videoPath", label: "Video path", kind: "choice", fallback: "standard",
      choices: [choice("standard", "Standard (RTP)"), choice("channel", "Data channel")] },
  ] },
  { id: "display", title: "Display and zoom", rows: [
    { key: "monitor", label: "Remote display", kind: "display", fallback: null },
    { key: "scaling", label: "Scaling", kind: "choice", fallback: "fit",
      choices: [choice("fit", "Fit the window"), choice("fill", "Fill the window"), choice("native", "Native size")] },
    { key: "matchWindow", label: "Match this window", kind: "check", fallback: false },
    { key: "matchScreen", label: "Match your screen (applies when you next connect)", kind: "check", fallback: false },
    { key: "autoFullscreen", label: "Full screen when connected", kind: "check", fallback: false },
    { key: "immersive", label: "Immersive full screen", kind: "check", fallback: false },
    { key: "zoomAllDisplays", label: "Zoom applies to all displays", kind: "check", fallback: false },
  ] },
  { id: "input", title: "Input", rows: [
    { key: "mouseMode", label: "Mouse mode", kind: "choice", fallback: "auto",
      choices: [choice("auto", "Auto"), choice("absolute", "Absolute"), choice("relative", "Relative")] },
    { key: "mouseSpeed", label: "Mouse speed", kind: "choice", fallback: 1.0,
      choices: [0.5, 0.75, 1.0, 1.5, 2.0, 3.0].map(n => choice(n, `${n} ×`)) },
    { key: "touchControl", label: "Touch", kind: "choice", fallback: "trackpad",
      choices: [choice("trackpad", "Trackpad"), choice("direct", "Direct touch")] },
    { key: "remoteCursor", label: "Show the remote cursor", kind: "check", fallback: true },
    { key: "captureMouse", label: "Keep the mouse in the window", kind: "check", fallback: false },
    { key: "swapCtrlCmd", label: "Swap Ctrl and Cmd", kind: "check", fallback: false },
    { key: "altCmd", label: "Alt sends Cmd", kind: "check", fallback: false },
  ] },
  { id: "sound", title: "Sound", rows: [
    { key: "volume", label: "Volume", kind: "range", fallback: 1.0, min: 0, max: 1, step: 0.05, unit: "percent" },
    { key: "muted", label: "Mute", kind: "check", fallback: false },
    { key: "muteHost", label: "Mute the computer while connected", kind: "check", fallback: true },
  ] },
  { id: "files", title: "Clipboard & Files", rows: [
    { key: "clipboardSync", label: "Clipboard sync", kind: "check", fallback: true },
    { key: "receiveFiles", label: "Files copied on the remote computer", kind: "choice", fallback: "ask",
      choices: [choice("ask", "Ask (choose Receive)"), choice("auto", "Receive automatically")] },
    { kind: "buttons", buttons: [
      { id: "set-receive-clipboard", text: "Receive clipboard", action: "receiveClipboard" },
      { id: "set-copy-here", text: "Copy here", action: "copyHere" },
      { id: "set-choose-files", text: "Send files", action: "chooseFiles" },
      { id: "set-receive-all", text: "Receive", action: "receiveAll" },
      { id: "set-show-received", text: "Show received file", action: "showReceivedFile" },
    ] },
  ] },
  { id: "statistics", title: "Statistics", rows: [
    { key: "statsOverlay", label: "Show statistics", kind: "check", fallback: false },
    { key: "overlayStyle", label: "Detail", kind: "choice", fallback: "detailed",
      choices: [choice("compact", "Compact"), choice("detailed", "Detailed")] },
    { key: "overlayX", label: "Corner", kind: "corner" },
  ] },
  { id: "general", title: "Settings", rows: [
    { key: "dockEdge", label: "Bar edge", kind: "choice", fallback: "top",
      choices: [choice("top", "Top"), choice("bottom", "Bottom")] },
    { key: "dockOffset", label: "Bar position", kind: "range", fallback: 0.5, min: 0, max: 1, step: 0.05, unit: "percent" },
    { key: "dockBehavior", label: "Bar", kind: "choice", fallback: "slide",
      choices: [choice("slide", "Slides away"), choice("visible", "Always visible"), choice("hidden", "Hidden until the top edge")] },
    { key: "accent", label: "Colour", kind: "choice", fallback: "brand",
      choices: [choice("brand", "Quillmarsh blue"), choice("ember", "Ember"), choice("aurora", "Aurora"), choice("jade", "Jade"), choice("mono", "Mono")] },
  ] },
];

function settingValue(row) {
  const value = state.settings[row.key];
  return value === undefined ? row.fallback : value;
}

function element(tag, props = {}, children = []) {
  const { dataset, ...rest } = props;
  const node = Object.assign(document.createElement(tag), rest);
  Object.assign(node.dataset, dataset);
  node.append(...children);
  return node;
}

// One select over a list of { value, text }; the values keep their JSON kind (720 stays a number).
function selectControl(id, choices, current, onPick) {
  const select = element("select", { id });
  let found = false;
  choices.forEach((c, index) => {
    const selected = c.value === current;
    found = found || selected;
    select.append(element("option", { value: String(c.value), textContent: c.text, selected, dataset: { index } }));
  });
  // A value the list does not hold (a resolution the file named) still shows, as it is.
  if (!found && current != null) select.append(element("option", { value: String(current), textContent: String(current), selected: true }));
  select.addEventListener("change", () => {
    const picked = choices[select.selectedOptions[0] && select.selectedOptions[0].dataset.index];
    if (picked) onPick(picked);
  });
  return select;
}

function labelled(id, label, control) {
  return element("div", { className: "setting" }, [element("label", { htmlFor: id, textContent: label }), control]);
}

function displayChoices() {
  const list = state.displayList || [];
  const choices = [choice(null, "First display")];
  for (const d of list) choices.push(choice(d.index, d.name || `Display ${d.index + 1}`));
  if (list.length > 1 && state.stream.allDisplays) choices.push(choice("all", "All displays"));
  return choices;
}

function settingRow(row) {
  const id = "setting-" + row.key;
  switch (row.kind) {
    case "check": {
      const input = element("input", { type: "checkbox", id, checked: settingValue(row) === true });
      input.addEventListener("change", () => changeSetting(row.key, input.checked, true));
      // The box before its words, clear of the panel's scrollbar.
      return element("div", { className: "setting check" }, [input, element("label", { htmlFor: id, textContent: row.label })]);
    }
    case "choice":
      return labelled(id, row.label, selectControl(id, row.choices, settingValue(row), c => changeSetting(row.key, c.value, true)));
    case "display":
      return labelled(id, row.label, selectControl(id, displayChoices(), settingValue(row), c => changeSetting(row.key, c.value, true)));
    case "corner": {
      const x = Number(state.settings.overlayX) >= 0.5 ? 1 : 0, y = Number(state.settings.overlayY) >= 0.5 ? 1 : 0;
      const corners = CORNERS.map(c => Object.assign(choice(`${c.x}${c.y}`, c.text), c));
      return labelled("setting-overlayCorner", row.label, selectControl("setting-overlayCorner", corners, `${x}${y}`,
        c => changeSettings({ overlayX: c.x, overlayY: c.y }, true)));
    }
    case "range": {
      const value = Math.min(row.max, Math.max(row.min, Number(settingValue(row)) || 0));
      const input = element("input", { type: "range", id, min: row.min, max: row.max, step: row.step, value });
      const percent = v => `${Math.round(Number(v) * 100)} %`;
      const shown = element("output", { htmlFor: id, textContent: percent(value) });
      input.addEventListener("input", () => { shown.textContent = percent(input.value); });
      input.addEventListener("change", () => changeSetting(row.key, Number(input.value), true));
      const ends = element("span", { className: "range" }, [element("small", { textContent: percent(row.min) }), input,
        element("small", { textContent: percent(row.max) })]);
      const label = element("label", { htmlFor: id }, [row.label, " ", shown]);
      return element("div", { className: "setting" }, [label, ends]);
    }
    case "buttons":
      return element("div", { className: "setting buttons" }, row.buttons.map(b => {
        const button = element("button", { id: b.id, textContent: b.text });
        button.addEventListener("click", () => (b.action === "copyHere" ? copyHere() : action(b.action)));
        return button;
      }));
  }
  return null;
}

// The remote clipboard the program keeps, placed on this device.
function copyHere() {
  const t = state.transfer || {};
  if (t.text != null) action("copyHere", { payload: { mime: "text/plain", text: t.text } });
  else if (t.image) action("copyHere", { payload: { mime: "image/png", base64: t.image.replace(/^data:image\/png;base64,/, "") } });
}

function showSettingsPanel() {
  const list = $("settings-list");
  const scroll = list.parentElement.scrollTop;
  list.replaceChildren(...SETTING_GROUPS.map(group => element("section", { id: "settings-" + group.id }, [
    element("h3", { textContent: group.title }), ...group.rows.map(settingRow)])));
  list.parentElement.scrollTop = scroll;
  const t = state.transfer || {};
  $("set-copy-here").disabled = t.text == null && !t.image;
}
