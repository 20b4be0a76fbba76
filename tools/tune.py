#!/usr/bin/env python3
"""Makes a short generated tune as a 16-bit stereo 44100 Hz WAV file.

A lead melody on the left, a bass line and soft chords on the right, each
note with its own envelope; the seed picks key, tempo and melody, so every
seed gives another tune and the same seed the same bytes.

    python3 tools/tune.py OUT.wav [--seconds 12] [--seed 1]
"""
import argparse
import array
import math
import random
import sys
import wave

RATE = 44100
SCALE = [0, 2, 4, 5, 7, 9, 11, 12]  # major, in semitones


def note_hz(semitone):
    return 440.0 * 2.0 ** ((semitone - 9) / 12.0)  # 0 = middle C


def render(voice, notes, beat, frames):
    """Adds notes [(start beat, beats, semitone, level)] into voice."""
    two_pi = 2.0 * math.pi
    for start, beats, semitone, level in notes:
        first = int(start * beat)
        count = min(int(beats * beat), frames - first)
        if count <= 0:
            continue
        step = two_pi * note_hz(semitone) / RATE
        attack = min(400, count // 4) or 1
        for i in range(count):
            env = i / attack if i < attack else (1.0 - (i - attack) / (count - attack + 1)) ** 2
            ph = step * i
            # a few harmonics, so the codec has something to work on
            voice[first + i] += level * env * (math.sin(ph) + 0.35 * math.sin(2 * ph)
                                               + 0.15 * math.sin(3 * ph))


def tune(seconds, seed):
    """Answers interleaved 16-bit samples (an array of 'h')."""
    rnd = random.Random(seed)
    frames = int(seconds * RATE)
    key = rnd.randrange(-5, 6)
    beat = int(RATE * 60 / rnd.choice([96, 108, 120, 132]) / 2)  # eighth notes
    beats = frames // beat + 1
    lead, low = [0.0] * frames, [0.0] * frames

    melody, degree = [], rnd.randrange(len(SCALE))
    b = 0
    while b < beats:
        length = rnd.choice([1, 1, 2, 2, 3, 4])
        degree = max(0, min(len(SCALE) - 1, degree + rnd.choice([-2, -1, -1, 1, 1, 2, 0])))
        melody.append((b, length, 12 + key + SCALE[degree], 5200.0))
        b += length
    render(lead, melody, beat, frames)

    roots = [0, 5, 7, 0, 9, 5, 7, 0]
    bass, chords = [], []
    for bar in range(beats // 8 + 1):
        root = key + roots[bar % len(roots)]
        for k in range(4):
            bass.append((bar * 8 + 2 * k, 2, root - 12 + (7 if k % 2 else 0), 4200.0))
        for third in (0, 4, 7):
            chords.append((bar * 8, 8, root + third, 1100.0))
    render(low, bass, beat, frames)
    render(low, chords, beat, frames)

    out = array.array("h", bytes(4 * frames))
    for i in range(frames):
        l = lead[i] + 0.3 * low[i]
        r = low[i] + 0.25 * lead[i]
        out[2 * i] = max(-32768, min(32767, int(l)))
        out[2 * i + 1] = max(-32768, min(32767, int(r)))
    return out


def write_wav(path, samples, channels=2):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        if sys.byteorder != "little":
            samples = array.array("h", samples)
            samples.byteswap()
        w.writeframes(samples.tobytes())


def main():
    ap = argparse.ArgumentParser(description="Make a short generated tune (WAV).")
    ap.add_argument("out")
    ap.add_argument("--seconds", type=float, default=12.0)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    write_wav(a.out, tune(a.seconds, a.seed))


if __name__ == "__main__":
    main()
