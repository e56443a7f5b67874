// The transfers panel: one row per file with its progress, speed and time left; Cancel while it runs, a
// dismiss button once it has finished; the files the remote clipboard offers; the last notice.
"use strict";

const dismissedTransfers = new Set();
const seenTransfers = new Set();
let revealedReport = null;

function transferDetail(p) {
  const size = Number(p.size) || 0;
  const bytes = Math.min(Number(p.bytes) || 0, size || Infinity);
  switch (p.state) {
    case "active": {
      const parts = [size > 0 ? `${sizeText(bytes)} of ${sizeText(size)}` : sizeText(bytes)];
      const speed = Number(p.speed) || 0;
      if (speed > 0) {
        parts.push(speedText(speed));
        if (size > bytes) parts.push(`${durationText((size - bytes) / speed)} left`);
      }
      return parts.join(" · ");
    }
    case "done": return `${p.direction === "receive" ? "Received" : "Sent"} · ${sizeText(size)}`;
    case "cancelled": return "Cancelled";
    default: return p.error ? `Failed: ${p.error}` : "Failed";
  }
}

function transferRow(p) {
  const running = p.state === "active";
  const size = Number(p.size) || 0;
  const bar = element("progress", { id: "transfer-progress-" + p.id, max: size > 0 ? size : 1,
                                     value: p.state === "done" ? (size > 0 ? size : 1) : Math.min(Number(p.bytes) || 0, size) });
  const button = running
    ? element("button", { id: "btn-cancel-" + p.id, textContent: "Cancel" })
    : element("button", { id: "btn-dismiss-" + p.id, className: "close", textContent: "×", ariaLabel: "Dismiss" });
  button.addEventListener("click", () => {
    if (running) action("cancelTransfer", { id: p.id });
    else { dismissedTransfers.add(p.id); showTransfer(state.transfer); }
  });
  const direction = p.direction === "receive" ? "From the remote computer" : "To the remote computer";
  return element("li", { id: "transfer-" + p.id, className: "transfer " + p.state }, [
    element("div", { className: "transfer-head" }, [element("span", { className: "name", textContent: p.name, title: direction }), button]),
    bar,
    element("div", { className: "transfer-detail", textContent: transferDetail(p) }),
  ]);
}

function showTransfer(t) {
  state.transfer = t;
  setText("transfer-status", t.status);
  const rows = (t.transfers || []).filter(p => !dismissedTransfers.has(p.id));
  $("transfer-list").replaceChildren(...rows.map(transferRow));
  const files = (t.remoteFiles || []).map((f, index) => {
    const button = element("button", { id: "btn-receive-file-" + index,
                                       textContent: f.dir ? `${f.name} (folder, skipped)` : `Receive ${f.name} (${sizeText(f.size)})`,
                                       disabled: Boolean(f.dir) });
    button.addEventListener("click", () => action("receiveFile", { index }));
    return element("li", {}, [button]);
  });
  $("remote-files").replaceChildren(...files);
  $("remote-offer").hidden = files.length === 0;
  $("btn-cancel-transfers").hidden = !(t.transfers || []).some(p => p.state === "active");
  if ($("set-copy-here")) $("set-copy-here").disabled = t.text == null && !t.image;
  // The panel comes when asked (a finished receive asks) and when a transfer starts, so its progress shows.
  let started = false;
  for (const p of t.transfers || []) {
    if (!seenTransfers.has(p.id) && p.state === "active") started = true;
    seenTransfers.add(p.id);
  }
  // `reveal` stays set while the notice stays: a panel the user closed does not come back for the same notice.
  const revealed = t.reveal && t.report !== revealedReport;
  if (t.reveal) revealedReport = t.report;
  if (t.available && (revealed || started)) show("transfers", true);
  if (!t.available) show("transfers", false);
  setToggle("btn-transfers", !$("transfers").hidden);
  queueLayout();
}
