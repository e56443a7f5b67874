// Glass to glass in the page: the synthetic picture's top row holds a bar code (24-pixel cells of a
// 1920-wide picture: white, black, then the wall clock's milliseconds when it was drawn, 24 bits,
// first bit first). Each video frame's row is read from a one-row canvas in its
// requestVideoFrameCallback; the first time a new value shows, the instant Chromium expects the frame
// on screen minus that value is one sample. The same rule as the bench applies to our window.

const cells = 26;
const period = 2 ** 24;

export class GlassClock {
  constructor(video) {
    this.video = video;
    this.ages = [];
    this.receivedToShown = [];
    this.last = null;
    this.canvas = new OffscreenCanvas(cells, 1);
    this.context = this.canvas.getContext('2d', { willReadFrequently: true });
    this.context.imageSmoothingEnabled = false;
    video.requestVideoFrameCallback((now, frame) => this.onFrame(frame));
  }

  read() {
    const cell = (this.video.videoWidth * 24) / 1920;
    if (!(cell > 0)) return null;
    // Without smoothing, canvas pixel i samples the middle of cell i.
    this.context.drawImage(this.video, 0, Math.floor(cell / 2), cells * cell, 1, 0, 0, cells, 1);
    const pixels = this.context.getImageData(0, 0, cells, 1).data;
    const light = (i) => pixels[4 * i] + pixels[4 * i + 1] + pixels[4 * i + 2];
    if (!(light(0) > 3 * 200 && light(1) < 3 * 55)) return null;
    let value = 0;
    for (let i = 2; i < cells; i++) value = value * 2 + (light(i) > 3 * 128 ? 1 : 0);
    return value;
  }

  onFrame(frame) {
    const value = this.read();
    const shown = performance.timeOrigin + frame.expectedDisplayTime;
    if (value !== null && value !== this.last) {
      const age = (((Math.floor(shown) % period) - value) % period + period) % period;
      // The first may have been on screen a while.
      if (this.last !== null && age < 1000) {
        this.ages.push(age);
        if (frame.receiveTime !== undefined) this.receivedToShown.push(frame.expectedDisplayTime - frame.receiveTime);
      }
      this.last = value;
    }
    this.video.requestVideoFrameCallback((now, next) => this.onFrame(next));
  }

  summary() {
    const at = (list, p) => {
      if (!list.length) return null;
      const sorted = [...list].sort((a, b) => a - b);
      return sorted[Math.min(Math.round(p * (sorted.length - 1)), sorted.length - 1)];
    };
    return {
      samples: this.ages.length,
      p50: at(this.ages, 0.5),
      p95: at(this.ages, 0.95),
      p99: at(this.ages, 0.99),
      receivedToShownP50: at(this.receivedToShown, 0.5),
      receivedToShownP99: at(this.receivedToShown, 0.99),
    };
  }
}
