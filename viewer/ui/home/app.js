// The home page: the account's computers, sign-in, sign-out, refresh and the cancel of a sign-in. It shows
// the view the viewer posts and sends the user's choices back; every text from the viewer goes in through
// textContent only. Its texts and enabled controls follow the native view's (viewer/src/home/home_controls.cpp).
"use strict";

const PAGE = "home 0.1.87";
const FIRST_COMPUTER_TOP = 116;
const COMPUTER_PITCH = 44;
const SIGNED_OUT_TEXT = "You were signed out. Sign in again to see your computers.";
const SIGN_IN_START_TEXT = "Could not start signing in. Please try again.";
const $ = id => document.getElementById(id);

function send(message) {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmarsh;
  if (handler) handler.postMessage(JSON.stringify(message));
}
const action = (name, members = {}) => send({ type: "action", action: Object.assign({ name }, members) });

// A list that failed without an account shown still had a stored sign-in to ask with.
function signInSaved(view) {
  if (view.account) return true;
  return view.loaded && view.error != null && view.error !== SIGNED_OUT_TEXT && view.error !== SIGN_IN_START_TEXT;
}

const sentence = text => (/[.!?]$/.test(text) ? text : text + ".");

function statusText(view) {
  if (view.error) return sentence(view.error) + (signInSaved(view) && !view.account ? " Refresh to try again." : "");
  if (view.refused) return sentence(view.refused.message);
  if (view.signingIn) return "Finish signing in in your browser, or Cancel to stop waiting.";
  if (!view.loaded) return "Loading your computers.";
  if (!view.account) return "Sign in to see your computers.";
  const who = view.account.email || "your account";
  if (view.computers.length === 0) {
    return `Signed in as ${who}. No computers yet: to add one, pair it with a code from your dashboard at ${view.site}.`;
  }
  return `Signed in as ${who}.`;
}

// "2026-12-17T18:02:11Z" as "2026-12-17 18:02 UTC"; other forms as they are.
function lastSeenText(at) {
  if (at.length >= 16 && at[10] === "T" && at.endsWith("Z")) return `${at.slice(0, 10)} ${at.slice(11, 16)} UTC`;
  return at;
}

function computerLabel(computer, opening) {
  const name = computer.name || computer.id;
  if (opening) return `${name} (opening)`;
  if (computer.online) return `${name} (online)`;
  if (computer.lastSeenAt) return `${name} (offline, last seen ${lastSeenText(computer.lastSeenAt)})`;
  return `${name} (offline)`;
}

function showHome(view) {
  const saved = signInSaved(view);
  $("status").textContent = statusText(view);
  $("btn-sign-in").disabled = !view.loaded || saved;
  $("btn-sign-out").disabled = !saved || view.signingIn;
  $("btn-refresh").disabled = view.signingIn || view.opening != null;
  $("btn-cancel").disabled = !view.signingIn;
  const list = $("computers");
  list.replaceChildren();
  view.computers.forEach((computer, index) => {
    const button = document.createElement("button");
    button.className = "computer";
    button.id = "computer-" + index;
    button.style.top = FIRST_COMPUTER_TOP + index * COMPUTER_PITCH + "px";
    button.textContent = computerLabel(computer, view.opening === computer.id);
    button.disabled = !computer.online || view.opening != null;
    button.addEventListener("click", () => action("connect", { device: computer.id }));
    list.appendChild(button);
  });
}

const handlers = {
  init(m) { if (m.home) showHome(m.home); },
  home(m) { showHome(m.home); },
};

window.addEventListener("message", event => {
  const m = event.data;
  if (!m || typeof m !== "object") return;
  const handle = handlers[m.type];
  if (handle) handle(m);
});

$("btn-sign-in").addEventListener("click", () => action("signIn"));
$("btn-sign-out").addEventListener("click", () => action("signOut"));
$("btn-refresh").addEventListener("click", () => action("refreshHome"));
$("btn-cancel").addEventListener("click", () => action("cancelSignIn"));
send({ type: "ready", v: 1, page: PAGE });
