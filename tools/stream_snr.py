#!/usr/bin/env python3
"""Signal-to-noise ratio of what orvanta-remote decoded against the sources.

    python3 tools/stream_snr.py DECODED.wav TRANSCRIPT SOURCE.wav [SOURCE.wav...]

TRANSCRIPT is the output of `orvanta-remote listen`; its "segment" lines say
where each stream segment begins in DECODED.wav and at which stream position.
Segment i is taken as a play of SOURCE i from the beginning (stream
position p is source frame p); blocks the remote lost count as silence, so
they lower the figure. Prints one line per segment and the overall figure.
"""
import array
import math
import os
import re
import sys
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from e2e_util import BLOCK_SAMPLES as BLOCK  # noqa: E402

SEGMENT = re.compile(r"^segment (\d+): at \S+ \(frame (\d+)\), stream position \S+ \((\d+)\), "
                     r"(\d+) blocks")


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise ValueError(f"{path}: not 16-bit")
        samples = array.array("h", w.readframes(w.getnframes()))
        if sys.byteorder != "little":
            samples.byteswap()
        return w.getnchannels(), samples


def segments(transcript_lines):
    found = []
    for line in transcript_lines:
        m = SEGMENT.match(line.strip())
        if m:
            found.append((int(m.group(2)), int(m.group(3)), int(m.group(4)) * BLOCK))
    return found


def energies(decoded, source, channels, wav_frame, position, frames):
    """(signal energy, error energy, frames compared) of one segment."""
    frames = min(frames, len(source) // channels - position, len(decoded) // channels - wav_frame)
    if frames <= 0:
        return 0.0, 0.0, 0
    a = decoded[wav_frame * channels:(wav_frame + frames) * channels]
    b = source[position * channels:(position + frames) * channels]
    signal = sum(v * v for v in b)
    noise = sum((x - y) * (x - y) for x, y in zip(a, b))
    return float(signal), float(noise), frames


def db(signal, noise):
    if noise == 0:
        return math.inf
    return 10.0 * math.log10(signal / noise) if signal > 0 else -math.inf


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    channels, decoded = read_wav(argv[1])
    with open(argv[2], encoding="utf-8", errors="replace") as f:
        segs = segments(f)
    sources = [read_wav(p) for p in argv[3:]]
    total_s = total_n = 0.0
    compared = 0
    for i, (wav_frame, position, frames) in enumerate(segs):
        if i >= len(sources):
            print(f"segment {i + 1}: no source given")
            continue
        src_channels, src = sources[i]
        if src_channels != channels:
            print(f"segment {i + 1}: {channels} channels decoded, source has {src_channels}")
            continue
        s, n, k = energies(decoded, src, channels, wav_frame, position, frames)
        total_s, total_n, compared = total_s + s, total_n + n, compared + k
        print(f"segment {i + 1}: {k / 44100:.2f} s from source position {position}: "
              f"SNR {db(s, n):.1f} dB")
    if not compared:
        print("SNR: nothing to compare")
        return 1
    print(f"SNR overall: {db(total_s, total_n):.1f} dB over {compared / 44100:.2f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
