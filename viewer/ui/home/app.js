// The home page: the account's computers, sign-in and sign-out. It shows the view the viewer posts and
// sends the user's choices back; every text from the viewer goes in through textContent only.
"use strict";

const PAGE = "home 0.1.87";
const FIRST_COMPUTER_TOP = 116;
const COMPUTER_PITCH = 44;
const $ = id => document.getElementById(id);

function send(message) {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmarsh;
  if (handler) handler.postMessage(JSON.stringify(message));
}
const action = (name, members = {}) => send({ type: "action", action: Object.assign({ name }, members) });

function statusText(view) {
  if (view.error) return view.error;
  if (view.refused) return view.refused.message;
  if (view.signingIn) return "Finish signing in in your browser.";
  if (!view.loaded) return "Loading your computers.";
  if (!view.account) return "Sign in to see your computers.";
  const who = view.account.email || "your account";
  if (view.computers.length === 0) return `Signed in as ${who}. No computers yet.`;
  return `Signed in as ${who}.`;
}

function computerLabel(computer, opening) {
  const name = computer.name || computer.id;
  if (opening) return `${name} (opening)`;
  return `${name} (${computer.online ? "online" : "offline"})`;
}

function showHome(view) {
  $("status").textContent = statusText(view);
  $("btn-sign-in").disabled = Boolean(view.account);
  $("btn-sign-out").disabled = !view.account;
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
send({ type: "ready", v: 1, page: PAGE });
