// The jitter buffer both ways of playing share (worklet.js in the audio
// thread; the page's own scheduler where a browser gives no AudioWorklet):
// the bridge's blocks (16-bit stereo, 44100 Hz) are queued, played once
// the target is held, and after running dry waited for again rather than
// stutter. A few blocks missed are filled with the last one fading out.
// Held above the target (a burst after a stall, or the sound card's clock
// slower than the player's) it is brought back by skipping short stretches
// with a crossfade, so the trimming is heard as a little time compressed,
// never as a click. Loaded as a classic script by the page and as a module
// by the worklet: what it gives is globalThis.OrvantaJitter.
(function () {
  'use strict';

  const Rate = 44100;
  const TargetFrames = Rate / 5;            // 200 ms
  const SlackFrames = Rate / 20;            // 50 ms over the target is left be
  const FadeFrames = 128;                   // a crossfade's length
  const StepFrames = Rate / 100;            // a trim step skips 10 ms ...
  const BigStepFrames = Rate / 10;          // ... or 100 ms when far over
  const FarOverFrames = Rate / 2;
  const TrimSpacingFrames = Rate / 50;      // at most one step each 20 ms played
  const ConcealBlocks = 4;                  // a longer gap is left a gap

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

  // The last block, fading from full to nothing over its length: a missed
  // block is heard as a short fade, not as a hole with hard edges.
  function fadedCopy(block) {
    const out = new Int16Array(block.length);
    const frames = block.length / 2;
    for (let f = 0; f < frames; f++) {
      const g = 1 - f / frames;
      out[2 * f] = block[2 * f] * g;
      out[2 * f + 1] = block[2 * f + 1] * g;
    }
    return out;
  }

  class Jitter {
    constructor(targetFrames = TargetFrames) {
      this.target = targetFrames;
      this.underruns = 0;
      this.trimmedFrames = 0;
      this.concealed = 0;
      this.clear();
    }

    clear() {
      this.queue = [];      // Int16Array blocks, interleaved L R
      this.offset = 0;      // frames of queue[0] already played
      this.held = 0;        // frames queued and not yet played
      this.playing = false;
      this.last = null;
      this.lastSequence = -1;
      this.sinceTrim = 0;
      this.fadeIn = 0;
    }

    // Queues a block; answers its checksum.
    push(sequence, samples) {
      const gap = this.lastSequence >= 0 ? sequence - this.lastSequence - 1 : 0;
      if (gap > 0 && gap <= ConcealBlocks && this.last && this.playing) {
        const faded = fadedCopy(this.last);
        this.add(faded);
        for (let k = 1; k < gap; k++) this.add(new Int16Array(faded.length));
        this.concealed += gap;
      }
      this.lastSequence = sequence;
      this.last = samples;
      this.add(samples);
      return fnv1a(new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength));
    }

    add(samples) {
      this.queue.push(samples);
      this.held += samples.length / 2;
    }

    // The frame k frames ahead of the next one to play, as [left, right].
    peek(k) {
      let at = this.offset + k;
      for (const s of this.queue) {
        const frames = s.length / 2;
        if (at < frames) return [s[2 * at], s[2 * at + 1]];
        at -= frames;
      }
      return [0, 0];
    }

    advance(k) {
      this.held -= k;
      this.offset += k;
      while (this.queue.length && this.offset >= this.queue[0].length / 2) {
        this.offset -= this.queue[0].length / 2;
        this.queue.shift();
      }
    }

    // How far to skip now, 0 for not now.
    trimStep() {
      const over = this.held - this.target;
      if (over <= SlackFrames || this.sinceTrim < TrimSpacingFrames) return 0;
      const step = over > FarOverFrames ? BigStepFrames : StepFrames;
      return this.held > step + 2 * FadeFrames ? step : 0;
    }

    // Fills left and right (Float32Array, n frames each; right may be null).
    render(left, right, n) {
      let i = 0;
      if (!this.playing && this.held >= this.target) {
        this.playing = true;
        this.fadeIn = FadeFrames;
      }
      while (this.playing && i < n) {
        if (this.held <= 0) {
          this.playing = false;
          this.underruns++;
          break;
        }
        const step = this.trimStep();
        let l, r;
        if (step && i + FadeFrames <= n) {
          for (let j = 0; j < FadeFrames; j++, i++) {
            const w = (j + 0.5) / FadeFrames;
            const a = this.peek(j), b = this.peek(step + j);
            left[i] = (a[0] * (1 - w) + b[0] * w) / 32768;
            if (right) right[i] = (a[1] * (1 - w) + b[1] * w) / 32768;
          }
          this.advance(step + FadeFrames);
          this.trimmedFrames += step;
          this.sinceTrim = 0;
          continue;
        }
        [l, r] = this.peek(0);
        const g = this.fadeIn > 0 ? 1 - this.fadeIn-- / FadeFrames : 1;
        left[i] = g * l / 32768;
        if (right) right[i] = g * r / 32768;
        this.advance(1);
        this.sinceTrim++;
        i++;
      }
      for (; i < n; i++) {
        left[i] = 0;
        if (right) right[i] = 0;
      }
    }

    // What the page shows and the tests read.
    report() {
      return { fill: this.held, playing: this.playing, underruns: this.underruns,
        trimmedMs: Math.round(this.trimmedFrames * 1000 / Rate), concealed: this.concealed };
    }
  }

  globalThis.OrvantaJitter = { Jitter, TargetFrames, Rate };
})();
