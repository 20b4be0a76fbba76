// The page's jitter buffer (client/web/assets/jitter.js) on its own, as
// both players use it: run by test_jitter_buffer.py, which reads the one
// JSON line this prints.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(process.argv[2], 'utf8');
const scope = { globalThis: null, Math, Int16Array, Uint8Array, Float32Array };
scope.globalThis = scope;
vm.runInNewContext(source, scope);
const { Jitter, TargetFrames, Rate } = scope.OrvantaJitter;

const BlockFrames = 2048;
// Not a whole number of periods in a trim step (10 or 100 ms), so a skip
// without its crossfade would be a jump.
const Hz = 470, Amplitude = 20000;
let at = 0;  // frames of the tone made so far
function toneBlock() {
  const b = new Int16Array(2 * BlockFrames);
  for (let f = 0; f < BlockFrames; f++, at++) {
    const v = Math.round(Amplitude * Math.sin(2 * Math.PI * Hz * at / Rate));
    b[2 * f] = v;
    b[2 * f + 1] = v;
  }
  return b;
}

const Quantum = 128;
const out = [];
function play(jitter, frames) {
  const l = new Float32Array(Quantum), r = new Float32Array(Quantum);
  for (let done = 0; done < frames; done += Quantum) {
    jitter.render(l, r, Quantum);
    for (let i = 0; i < Quantum; i++) out.push(l[i] * 32768);
  }
}
function worstStep(from) {
  let worst = 0;
  for (let i = Math.max(1, from); i < out.length; i++) worst = Math.max(worst, Math.abs(out[i] - out[i - 1]));
  return worst;
}

const j = new Jitter();
let sequence = 0;
const result = {};
// Below the target nothing plays.
j.push(sequence++, toneBlock());
play(j, 1024);
result.silentBelowTarget = out.every((v) => v === 0);
// Then a stream at its own pace: a block pushed per block played.
for (let k = 0; k < 5; k++) j.push(sequence++, toneBlock());
for (let k = 0; k < 20; k++) { play(j, BlockFrames); j.push(sequence++, toneBlock()); }
result.steadyFillMs = Math.round(j.held * 1000 / Rate);
result.steadyWorstStep = Math.round(worstStep(4096));
// A burst: 1.5 s at once, as after a stall; then the stream goes on.
const burstFrom = out.length;
for (let k = 0; k < 32; k++) j.push(sequence++, toneBlock());
result.burstFillMs = Math.round(j.held * 1000 / Rate);
let backAfterMs = null;
for (let k = 0; k < 100; k++) {
  play(j, BlockFrames);
  j.push(sequence++, toneBlock());
  if (backAfterMs === null && j.held <= TargetFrames + Rate / 10) {
    backAfterMs = Math.round((out.length - burstFrom) * 1000 / Rate);
  }
}
result.backAfterMs = backAfterMs;
result.heldFillMs = Math.round(j.held * 1000 / Rate);
result.trimmedMs = j.report().trimmedMs;
result.burstWorstStep = Math.round(worstStep(burstFrom));
result.underruns = j.underruns;
// Two blocks missed: filled with the last one fading out, then silence.
sequence += 2;
j.push(sequence++, toneBlock());
result.concealed = j.concealed;
// The checksum is FNV-1a of the block's bytes.
const bytes = new Int16Array([1, -2, 3, -4]);
result.fnv = new Jitter().push(0, bytes);
result.tone = { Hz, Amplitude, maxSlope: Math.round(Amplitude * 2 * Math.PI * Hz / Rate) };
process.stdout.write(JSON.stringify(result) + '\n');
