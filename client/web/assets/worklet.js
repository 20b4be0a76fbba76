// Plays the bridge's blocks in the audio thread from the jitter buffer of
// jitter.js (added to this scope before this module), reporting each
// block's checksum as it is queued and the buffer every 100 ms.
'use strict';

const ReportFrames = 4410;

class OrvantaPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.jitter = new globalThis.OrvantaJitter.Jitter();
    this.sinceReport = 0;
    this.port.onmessage = (e) => this.take(e.data);
  }

  take(m) {
    if (m.clear) return this.jitter.clear();
    const fnv = this.jitter.push(m.sequence, m.samples);
    this.port.postMessage({ sequence: m.sequence, position: m.position, fnv });
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const n = out[0].length;
    this.jitter.render(out[0], out.length > 1 ? out[1] : null, n);
    this.sinceReport += n;
    if (this.sinceReport >= ReportFrames) {
      this.sinceReport = 0;
      this.port.postMessage(this.jitter.report());
    }
    return true;
  }
}

registerProcessor('orvanta-player', OrvantaPlayer);
