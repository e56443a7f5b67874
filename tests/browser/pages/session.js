// What both test pages share: their parameters, reports to the test, signalling through the test
// server's mailboxes, and the data channel echo check.

export const params = new URLSearchParams(location.search);
export const pageId = params.get('id');
export const number = (name, fallback) => Number(params.get(name) ?? fallback);

export function report(type, fields = {}) {
  return window.quillmarshReport({ type, page: pageId, ...fields });
}

// Messages to the peer go to its mailbox ("peer"); ours are long-polled from "me".
export class Signal {
  constructor() {
    this.me = params.get('me');
    this.peer = params.get('peer');
  }
  // Messages leave in the order they were sent.
  send(message) {
    const body = JSON.stringify(message);
    this.sending = (this.sending ?? Promise.resolve()).then(() =>
      fetch(`/mailbox/${this.peer}`, { method: 'POST', body }),
    );
    return this.sending;
  }
  async *messages() {
    for (;;) {
      const response = await fetch(`/mailbox/${this.me}`);
      if (response.status === 200) yield await response.json();
    }
  }
}

// Offer/answer and candidates for `pc`; `beforeAnswer` runs once the remote offer is set.
// Candidates that come before the remote description wait for it.
export async function negotiate(pc, { offer, beforeAnswer = async () => {} }) {
  const signal = new Signal();
  const early = [];
  const addEarly = async () => {
    for (const candidate of early.splice(0)) await pc.addIceCandidate(candidate);
  };
  pc.onicecandidate = (event) => signal.send({ type: 'candidate', candidate: event.candidate?.toJSON() ?? null });
  if (offer) {
    await pc.setLocalDescription(await pc.createOffer());
    await signal.send({ type: 'offer', sdp: pc.localDescription.sdp });
  }
  for await (const message of signal.messages()) {
    if (message.type === 'offer') {
      await pc.setRemoteDescription({ type: 'offer', sdp: message.sdp });
      await addEarly();
      await beforeAnswer();
      await pc.setLocalDescription(await pc.createAnswer());
      await signal.send({ type: 'answer', sdp: pc.localDescription.sdp });
    } else if (message.type === 'answer') {
      await pc.setRemoteDescription({ type: 'answer', sdp: message.sdp });
      await addEarly();
    } else if (message.type === 'candidate' && message.candidate?.candidate) {
      if (pc.remoteDescription) await pc.addIceCandidate(message.candidate);
      else early.push(message.candidate);
    }
  }
}

export const channelLabels = ['control', 'input', 'motion-v1', 'exchange'];
export const channelOptions = {
  control: {},
  input: {},
  'motion-v1': { ordered: false, maxRetransmits: 0 },
  exchange: {},
};

// Each side sends `count` messages "<side>:<label>:<n>" on every channel and echoes the other
// side's messages back as "echo:<message>"; done once both directions are complete on every channel.
export class EchoCheck {
  constructor(side, count = 3) {
    this.side = side;
    this.count = count;
    this.echoesReceived = {};
    this.echoesSent = {};
    this.labels = new Set();
  }
  add(channel) {
    const label = channel.label;
    this.labels.add(label);
    this.echoesReceived[label] = 0;
    this.echoesSent[label] = 0;
    const start = () => {
      for (let n = 0; n < this.count; n++) channel.send(`${this.side}:${label}:${n}`);
    };
    channel.onmessage = (event) => {
      const text = typeof event.data === 'string' ? event.data : new TextDecoder().decode(event.data);
      if (text.startsWith(`echo:${this.side}:`)) {
        this.echoesReceived[label]++;
      } else if (!text.startsWith('echo:')) {
        channel.send(`echo:${text}`);
        this.echoesSent[label]++;
      }
    };
    if (channel.readyState === 'open') start();
    else channel.onopen = start;
  }
  done() {
    return channelLabels.every(
      (label) => this.echoesReceived[label] >= this.count && this.echoesSent[label] >= this.count,
    );
  }
  summary() {
    return { labels: [...this.labels].sort(), echoesReceived: this.echoesReceived, echoesSent: this.echoesSent };
  }
}

// Calls `check` every `interval` ms until it returns a result or `deadline` ms pass.
export async function poll(check, { interval = 200, deadline = 15000 } = {}) {
  const end = performance.now() + deadline;
  while (performance.now() < end) {
    const result = await check();
    if (result) return result;
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
  return null;
}

// The addresses of the selected candidate pair, from a getStats() report.
export function selectedPath(stats) {
  let pairId = null;
  stats.forEach((entry) => {
    if (entry.type === 'transport' && entry.selectedCandidatePairId) pairId = entry.selectedCandidatePairId;
  });
  const pair = pairId && stats.get(pairId);
  if (!pair) return { localAddress: '', remoteAddress: '' };
  return {
    localAddress: stats.get(pair.localCandidateId)?.address ?? '',
    remoteAddress: stats.get(pair.remoteCandidateId)?.address ?? '',
  };
}
