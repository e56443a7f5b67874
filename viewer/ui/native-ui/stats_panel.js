// The statistics overlay: the stream's numbers as labelled rows in words and units, and the session's facts,
// each told once (the sound's state from its error or its availability, never both).
"use strict";

// A value part: its text, an id when scripts read that number on its own, and what joins it to the part before.
const part = (text, id, sep = " · ") => ({ text, id, sep });

function fillRows(list, rows) {
  list.replaceChildren();
  for (const [name, ...parts] of rows) {
    const shown = parts.filter(p => p && p.text != null && p.text !== "");
    if (shown.length === 0) continue;
    const dd = element("dd");
    shown.forEach((p, i) => {
      if (i > 0) dd.append(p.sep);
      dd.append(p.id ? element("span", { id: p.id, textContent: String(p.text) }) : String(p.text));
    });
    list.append(element("dt", { textContent: name }), dd);
  }
}

const unmeasured = (s, member) => (s.unmeasured || []).includes(member);
const ms = value => (value == null ? null : `${Math.round(Number(value) * 10) / 10} ms`);
const mbits = kbps => (kbps == null ? null : `${(Number(kbps) / 1000).toFixed(1)} Mbit/s`);

function candidateText(c) {
  if (!c) return null;
  return `${c.address}${c.port != null ? ":" + c.port : ""} (${c.type})`;
}

function soundText() {
  if (state.runtime.audioError) return state.runtime.audioError;
  if (state.audio === true) return state.lastStats.audioBufferMs != null ? `Playing, ${Math.round(state.lastStats.audioBufferMs)} ms buffered` : "Playing";
  if (state.audio === false) return "No sound from the remote computer yet";
  return null;
}

function showStats(m) {
  const s = m.stats || {};
  state.lastStats = s;
  state.lastFrame = m;
  const compact = state.settings.overlayStyle === "compact";
  const pathText = s.path === "relay" ? "Relayed (encrypted end to end)" : s.path === "direct" ? "Direct" : "Not known yet";
  const rows = [
    ["Picture", part(s.width, "stat-width"), part(s.height, "stat-height", " × "), part(s.codec, "stat-codec"), part(s.decoder, "stat-decoder")],
    ["Frame rate", part(s.fps, "stat-fps"), part("fps received", null, " "), part(m.presentedFps != null ? `${m.presentedFps} shown` : null)],
    ["Bitrate", part(mbits(s.bitrateKbps), "stat-bitrate"), part(s.targetBitrateKbps != null ? `target ${mbits(s.targetBitrateKbps)}` : null)],
    ["Round trip", part(ms(s.rttMs), "stat-rtt")],
    ["Path", part(pathText, "stat-path")],
  ];
  if (!compact) rows.push(
    ["Route", part(candidateText(s.localCandidate)), part(candidateText(s.remoteCandidate) && "→ " + candidateText(s.remoteCandidate), null, " ")],
    ["Jitter", part(ms(s.jitterMs)), part(s.jitterBufferMs != null ? `buffer ${ms(s.jitterBufferMs)}` : null)],
    ["Decoding", part(unmeasured(s, "decodeMs") ? "Not measured" : ms(s.decodeMs))],
    ["Frame pacing", part(state.settings.motion === "instant" ? "Off (instant motion)" : ms(m.pacingMs))],
    ["Packets lost", part(s.packetsLost), part(s.packetLossPct != null ? `${s.packetLossPct} %` : null)],
    ["Repaired by FEC", part(s.framesRepaired != null ? `${s.framesRepaired} frames` : null), part(s.fecPercent != null ? `${s.fecPercent} % repair data` : null)],
    ["Host", part(s.hostFrameMs != null ? `frame ${ms(s.hostFrameMs)}` : null), part(s.hostCaptureQueueMs != null ? `capture ${ms(s.hostCaptureQueueMs)}` : null),
     part(s.hostEncodeMs != null ? `encode ${ms(s.hostEncodeMs)}` : null), part(s.hostSendQueueMs != null ? `send ${ms(s.hostSendQueueMs)}` : null)],
    ["Encoder", part(s.encoder)],
    ["Input", ...(unmeasured(s, "inputRttMs") ? [part("Not measured by this host")]
      : s.inputTimedOut ? [part("The host did not answer in time")]
      : [part(s.inputRttMs != null ? `round trip ${ms(s.inputRttMs)}` : null), part(s.inputQueueMs != null ? `queue ${ms(s.inputQueueMs)}` : null),
         part(s.inputInjectMs != null ? `injection ${ms(s.inputInjectMs)}` : null)])],
  );
  fillRows($("stats-list"), rows);
  showFacts();
}

function showFacts() {
  const st = state.stream, rt = state.runtime;
  const displays = state.displayList ? state.displayList.length : null;
  const keyboard = rt.keyboard === "active" ? "System keys go to the remote computer"
    : rt.keyboard ? `System keys stay on this device${rt.keyboardReason ? ` (${rt.keyboardReason})` : ""}` : null;
  const gamepad = state.gamepad ? [state.gamepad.slot != null ? `Controller ${state.gamepad.slot + 1}` : "Controller",
    state.gamepad.state, state.gamepad.reason].filter(Boolean).join(": ") : null;
  fillRows($("facts-list"), [
    ["Sound", part(soundText(), "stat-sound")],
    ["Host desktop", part(st.layoutStatus)],
    ["Remote displays", part(displays ? `${displays}${st.allDisplays && displays > 1 ? ", all can be shown at once" : ""}` : null)],
    ["Remote computer", part(st.hostLocked ? "Locked" : null)],
    ["Keyboard", part(keyboard)],
    ["Full screen", part(rt.fullscreenError)],
    ["Presentation", part(state.renderer)],
    ["Zoom", part(state.view.zoom != null ? `${Math.round(100 * Number(state.view.zoom))} %` : null)],
    ["Game controllers", part(state.gamepads != null ? `${state.gamepads} on this device` : null), part(gamepad)],
    ["H.265", part(state.h265Stalled ? "Stopped decoding here recently; H.264 is used" : null)],
  ]);
}
