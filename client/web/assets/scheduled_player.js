// Plays the bridge's blocks where the browser gives no AudioWorklet (a page
// over plain http from a LAN address is no secure context): the same
// jitter buffer (jitter.js) is read on the page's own thread into short
// AudioBuffers, each started on the context's clock where the one before
// ends, kept a little ahead of what is heard. Its reports are those of
// the worklet, so the page and the tests treat both paths alike.
'use strict';

const ScheduledPlayer = (function () {
  const { Jitter, TargetFrames, Rate } = globalThis.OrvantaJitter;
  const ChunkFrames = 2048;
  const LeadSeconds = 0.1;            // scheduled ahead of the clock
  const LeadFrames = LeadSeconds * Rate;
  const PumpMs = 20;
  const ReportFrames = 4410;

  return class {
    // onReport gets what the worklet posts: block checksums and fill reports.
    constructor(ctx, onReport) {
      this.ctx = ctx;
      this.onReport = onReport;
      // What is scheduled ahead counts toward the target.
      this.jitter = new Jitter(TargetFrames - LeadFrames);
      this.next = 0;
      this.sinceReport = 0;
      this.timer = setInterval(() => this.pump(), PumpMs);
    }

    push(sequence, position, samples) {
      this.onReport({ sequence, position, fnv: this.jitter.push(sequence, samples) });
      this.pump();
    }

    clear() { this.jitter.clear(); }

    pump() {
      const ctx = this.ctx;
      if (ctx.state !== 'running') return;
      const now = ctx.currentTime;
      // Fell behind the clock (the page's timers slowed): start anew just ahead.
      if (this.next < now + 0.005) this.next = now + 0.02;
      while (this.next < now + LeadSeconds) {
        const buffer = ctx.createBuffer(2, ChunkFrames, Rate);
        this.jitter.render(buffer.getChannelData(0), buffer.getChannelData(1), ChunkFrames);
        const source = ctx.createBufferSource();
        source.buffer = buffer;
        source.connect(ctx.destination);
        source.start(this.next);
        this.next += ChunkFrames / Rate;
        this.sinceReport += ChunkFrames;
      }
      if (this.sinceReport >= ReportFrames) {
        this.sinceReport = 0;
        const r = this.jitter.report();
        r.fill += Math.max(0, Math.round((this.next - ctx.currentTime) * Rate));
        this.onReport(r);
      }
    }
  };
})();
