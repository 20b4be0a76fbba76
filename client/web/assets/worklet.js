// Plays the bridge's blocks (16-bit stereo, 44100 Hz) from a jitter buffer:
// it starts once TargetFrames are held, and after running dry it waits for
// that much again rather than stutter. A buffer far above the target (a
// burst, or the sound card's clock slower than the player's) is cut back
// to the target, oldest blocks first.
'use strict';

const TargetFrames = 8820;            // 200 ms
const MaxFrames = TargetFrames * 5;   // 1 s
const ReportFrames = 4410;            // a fill report every 100 ms

// FNV-1a, 32 bits, of the bytes as received: what the bridge reports for
// the same block in /blocks.json.
function fnv1a(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) {
    h ^= bytes[i];
    h = Math.imul(h, 0x01000193);
  }
  return h >>> 0;
}

class OrvantaPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];       // Int16Array blocks, interleaved L R
    this.offset = 0;       // frames of queue[0] already played
    this.held = 0;         // frames queued and not yet played
    this.playing = false;
    this.underruns = 0;
    this.cut = 0;          // blocks dropped to bring the buffer back
    this.sinceReport = 0;
    this.port.onmessage = (e) => this.take(e.data);
  }

  take(m) {
    if (m.clear) {
      this.queue = [];
      this.offset = 0;
      this.held = 0;
      this.playing = false;
      return;
    }
    const s = m.samples;
    const bytes = new Uint8Array(s.buffer, s.byteOffset, s.byteLength);
    this.port.postMessage({ sequence: m.sequence, position: m.position, fnv: fnv1a(bytes) });
    this.queue.push(s);
    this.held += s.length / 2;
    while (this.held > MaxFrames && this.queue.length > 1) {
      const old = this.queue.shift();
      this.held -= old.length / 2 - this.offset;
      this.offset = 0;
      this.cut++;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out.length > 1 ? out[1] : null;
    const n = left.length;
    let i = 0;
    if (!this.playing && this.held >= TargetFrames) this.playing = true;
    if (this.playing) {
      while (i < n) {
        if (this.queue.length === 0) {
          this.playing = false;
          this.underruns++;
          break;
        }
        const s = this.queue[0];
        const frames = s.length / 2;
        while (i < n && this.offset < frames) {
          left[i] = s[2 * this.offset] / 32768;
          if (right) right[i] = s[2 * this.offset + 1] / 32768;
          this.offset++;
          this.held--;
          i++;
        }
        if (this.offset >= frames) {
          this.queue.shift();
          this.offset = 0;
        }
      }
    }
    for (; i < n; i++) {
      left[i] = 0;
      if (right) right[i] = 0;
    }
    this.sinceReport += n;
    if (this.sinceReport >= ReportFrames) {
      this.sinceReport = 0;
      this.port.postMessage({ fill: this.held, playing: this.playing, underruns: this.underruns, cut: this.cut });
    }
    return true;
  }
}

registerProcessor('orvanta-player', OrvantaPlayer);
