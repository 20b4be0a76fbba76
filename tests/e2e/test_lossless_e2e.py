#!/usr/bin/env python3
"""The lossless stream form, against the real plugin in hostsim under Wine
on 127.0.0.1. hostsim plays a 44.1 kHz 16-bit stereo WAV of noise (every
bit of every sample matters); it requires:
  - `listen --lossless --raw -` gives the WAV's samples bit for bit: a run
    of at least 3 s of its output matches the WAV exactly once aligned, and
    it never says the plugin sends no lossless stream;
  - the same through a bridge that asks for the lossless form
    (`web --lossless`, then `listen --bridge URL --raw -`);
  - a plain `listen --raw -` (ADPCM) is not bit for bit, so the check above
    can tell the two apart;
  - from a 48 kHz WAV, `listen --lossless --raw -` gives exactly what the
    converter makes of that file: its i686 build, as the DLL has it, run
    on the same file under Wine (convert_wav.exe), bit for bit for at least
    3 s; the converter's Linux build (convert_wav) differs from it by at
    most one step of 16 bits in at most one sample in a thousand;
  - the plugin's datagrams to a client that asked: pcm datagrams of 4104
    bytes, none of the ADPCM kind.
"""
import os
import socket
import struct
import subprocess
import time

import e2e_util as e2e
import engines_util as eng

SECONDS_OF_SOURCE = 20
CONVERT_WIN32 = e2e.BUILD / "tests/e2e/convert_wav.exe"
CONVERT_NATIVE = e2e.NATIVE / "tests/e2e/convert_wav"
# The two builds of the converter against each other (see the docstring).
NATIVE_MAX_STEP, NATIVE_MAX_SHARE = 1, 0.001
BLOCK_BYTES = e2e.BLOCK_SAMPLES * eng.FRAME_BYTES
NEED_BYTES = 3 * eng.RATE * eng.FRAME_BYTES


def make_noise(path, rate=44100):
    subprocess.run(["sox", "-R", "-n", "-r", str(rate), "-b", "16", "-c", "2", path, "synth",
                    str(SECONDS_OF_SOURCE), "whitenoise", "pinknoise", "vol", "0.5"],
                   check=True)


def wav_data(path):
    """The PCM bytes of a WAV file (its data chunk)."""
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"data":
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return b""


def exact_run(out, source):
    """The longest stretch of out, from one of its first blocks on, found in
    source byte for byte: (bytes matched, offset in out, offset in source)."""
    best = (0, -1, -1)
    for start in range(0, min(len(out), 8 * BLOCK_BYTES), BLOCK_BYTES):
        at = source.find(out[start:start + BLOCK_BYTES])
        if at < 0 or at % eng.FRAME_BYTES:
            continue
        n = 0
        while start + n < len(out) and at + n < len(source) and out[start + n] == source[at + n]:
            n += 1
        best = max(best, (n, start, at))
    return best


def check_exact(report, out, reference, code, what, extra=""):
    """An exact run of at least 3 s of out in reference: (bytes, offset in
    out, offset in reference)."""
    n, at, ref_at = exact_run(out, reference)
    report.check(code == 0 and n >= NEED_BYTES, what,
                 "exit %s, %.2f s of %.2f s matched from byte %d%s" %
                 (code, n / 4 / eng.RATE, len(out) / 4 / eng.RATE, at, extra))
    return n, at, ref_at


def raw_listen(args, seconds):
    p = subprocess.run([str(eng.REMOTE), "listen", "--raw", "-", "--seconds", str(seconds)] + args,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=seconds + 30)
    return p.returncode, p.stdout, p.stderr.decode("latin-1")


def datagram_kinds(report):
    """What a bare client that asks for the lossless form is sent."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.settimeout(0.5)
    s.sendto(struct.pack("<II", 0xFFFFFFFF, 3 << 24 | 1), ("127.0.0.1", e2e.REMOTE_PORT))
    sizes = {}
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        try:
            d = s.recv(65536)
        except socket.timeout:
            continue
        kind = "audio" if len(d) == 1032 and not d[3] & 0x40 else "%d/%d" % (len(d), d[0])
        sizes[kind] = sizes.get(kind, 0) + 1
    s.close()
    report.check(sizes.get("4104/2", 0) >= 60 and "audio" not in sizes,
                 "a client that asks gets pcm datagrams of 4104 bytes, no ADPCM", str(sizes))


def start_hostsim(report, tmp, src, name):
    """hostsim playing src through the real DLL once port 9883 is free:
    (host, log), host None when it did not open a stream."""
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60), "UDP port 9883 is free"):
        return None, None
    log = e2e.EventLog(os.path.join(tmp, name + ".log"))
    host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--wav", e2e.winpath(src),
                        "--entry", "%d:Noise" % SECONDS_OF_SOURCE, "--log", e2e.winpath(log.path),
                        "--stdin", "--seconds", "90"], os.path.join(tmp, name + ".out"))
    if not e2e.stream_opened(report, log, host):
        e2e.quit_hostsim(report, host, log)
        return None, None
    return host, log


def converted(report, tmp, src):
    """What each build of the converter makes of src: (win32, native) bytes."""
    out = {}
    for name, command in (("win32", lambda o: e2e.wine([e2e.winpath(CONVERT_WIN32), e2e.winpath(src),
                                                        e2e.winpath(o)], timeout=120)),
                          ("native", lambda o: subprocess.run([str(CONVERT_NATIVE), src, o],
                                                              capture_output=True, text=True,
                                                              timeout=120))):
        path = os.path.join(tmp, "converted-%s.raw" % name)
        r = command(path)
        report.check(r.returncode == 0 and os.path.exists(path),
                     "the converter's %s build converts the 48 kHz file" % name, r.stderr[-200:])
        with open(path, "rb") if os.path.exists(path) else open(os.devnull, "rb") as f:
            out[name] = f.read()
    return out["win32"], out["native"]


def step_differences(a, b):
    """(samples that differ, the largest difference) between two runs of
    16-bit samples of the same length."""
    x = struct.unpack("<%dh" % (len(a) // 2), a[:len(a) // 2 * 2])
    y = struct.unpack("<%dh" % (len(b) // 2), b[:len(b) // 2 * 2])
    d = [abs(p - q) for p, q in zip(x, y) if p != q]
    return len(d), max(d, default=0)


def resampled_source(report, tmp):
    """A 48 kHz WAV: the lossless stream carries exactly the converter's output."""
    src = os.path.join(tmp, "noise48.wav")
    make_noise(src, 48000)
    win32, native = converted(report, tmp, src)
    host, log = start_hostsim(report, tmp, src, "host48")
    if host is None:
        return
    try:
        code, out, err = raw_listen(["--lossless"], 5)
        n, at, ref_at = check_exact(
            report, out, win32, code,
            "48 kHz source: listen --lossless gives the converter's samples bit for bit")
        if n > 0:
            differ, step = step_differences(out[at:at + n], native[ref_at:ref_at + n])
            report.check(step <= NATIVE_MAX_STEP and differ <= NATIVE_MAX_SHARE * n / 2,
                         "the converter's Linux build agrees within one step",
                         "%d of %d samples differ, by at most %d" % (differ, n // 2, step))
    finally:
        e2e.quit_hostsim(report, host, log)


def source_as_it_is(report, tmp):
    """A 44.1 kHz 16-bit stereo WAV: its samples as they are, directly and
    through a bridge; ADPCM is not."""
    src = os.path.join(tmp, "noise.wav")
    make_noise(src)
    source = wav_data(src)
    host, log = start_hostsim(report, tmp, src, "host")
    if host is None:
        return
    bridge = None
    try:
        code, out, err = raw_listen(["--lossless"], 5)
        check_exact(report, out, source, code,
                    "listen --lossless --raw -: the WAV's samples bit for bit")
        report.check("no lossless" not in err and "lossless:" in err,
                     "it says it got the lossless form, and no fallback", err[-300:])

        datagram_kinds(report)

        code, out, err = raw_listen([], 3)
        n, _, _ = exact_run(out, source)
        report.check(code == 0 and len(out) >= eng.RATE * eng.FRAME_BYTES and n < BLOCK_BYTES,
                     "a plain listen (ADPCM) is not bit for bit",
                     "exit %s, %d bytes, %d matched" % (code, len(out), n))

        bridge, url = eng.start_bridge(tmp, extra=["--lossless"])
        if not report.check(url and bridge.wait_line(r"answers", 15), "web --lossless serves",
                            str(url)):
            return
        code, out, err = raw_listen(["--bridge", url], 5)
        check_exact(report, out, source, code,
                    "through web --lossless: the WAV's samples bit for bit", "; " + err[-200:])
    finally:
        if bridge:
            bridge.stop()
        e2e.quit_hostsim(report, host, log)


def run(report, tmp):
    source_as_it_is(report, tmp)
    resampled_source(report, tmp)


if __name__ == "__main__":
    raise SystemExit(e2e.test_main(run))
