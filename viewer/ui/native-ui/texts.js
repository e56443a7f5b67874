// The sentences a person reads for the connection's states and failures, and the units of sizes, speeds and
// times; the program's raw words (state names, reasons, end texts) stay in the log.
"use strict";

const FAILURE_SENTENCES = {
  "host-unreachable": "The remote computer did not answer. Check that it is on and online.",
  "nat-blocked": "No network path to the remote computer was found.",
  "host-busy": "The remote computer is in another session. Try again when it ends.",
  "signaling-error": "The connection service could not be reached. Check this device's network.",
  "connection-lost": "The connection to the remote computer was lost.",
  unknown: "The connection could not be made.",
};

const STATE_SENTENCES = {
  idle: "Not connected.",
  signaling: "Reaching the remote computer…",
  connecting: "The remote computer answered. Finding a direct path…",
  connected: "Connected.",
  reconnecting: "Connection lost – reconnecting…",
  closed: "The session ended.",
};

function stateSentence(state, reason) {
  if (state === "failed") return FAILURE_SENTENCES[reason] || FAILURE_SENTENCES.unknown;
  return STATE_SENTENCES[state] || STATE_SENTENCES.idle;
}

// 1000-based units, as file managers show sizes.
function sizeText(bytes) {
  const n = Number(bytes) || 0;
  if (n < 1000) return `${n} bytes`;
  const units = ["KB", "MB", "GB", "TB"];
  let value = n / 1000, unit = 0;
  while (value >= 1000 && unit < units.length - 1) { value /= 1000; unit += 1; }
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${units[unit]}`;
}

function speedText(bytesPerSecond) { return `${sizeText(bytesPerSecond)}/s`; }

function durationText(seconds) {
  const s = Math.max(1, Math.ceil(seconds));
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.floor(s / 60)} min ${s % 60} s`;
  return `${Math.floor(s / 3600)} h ${Math.floor((s % 3600) / 60)} min`;
}

function millisecondsText(ms) { return ms == null ? null : `${Number(ms).toFixed(1)} ms`; }
