#!/usr/bin/env python3
"""The page as a phone on the LAN meets it, end to end: hostsim plays the
web tests' tunes through the real DLL under Wine, the bridge is bound to an
address that is not loopback (put on the loopback device of the suite's
own network namespace: Chromium judges a page by its origin), and headless
Chromium opens the printed URL over plain http, which is no secure context.
It requires:
  - the page plays by its scheduled path (no AudioWorklet there): blocks
    whose FNV-1a checksums, position by position, are those the bridge
    decoded (/blocks.json), with no block missed, and the tone in what
    Chromium played into the test's own PulseAudio sink;
  - after a stall of the page's script its buffer is back at its target
    within a few seconds, and stays there;
  - at a phone's size (390x844) nothing overflows sideways, every control
    is on the screen and 44 px tall, the lists scroll, title and position
    readable (a screenshot: build/web/page-phone.png, of docs/web-phone.png's
    size);
  - the Media Session's next, previous, pause and play press the player's
    buttons while listening, and none is offered once muted;
  - a browser without Web Audio, and the bridge gone while listening, are
    each said in a sentence on the page, its buttons still there;
  - web --tls-cert/--tls-key with a certificate the test makes (openssl):
    a key file every user may read is refused with a clear error; with the
    key the owner's alone the page over https is a secure context and plays
    through its worklet, checksum for checksum, the tone heard.
"""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from types import SimpleNamespace

import listening
import test_web_e2e as main_test
import web_util as web
from web_util import e2e

SHOTS = main_test.SHOTS
LAN_ADDRESS = "192.0.2.11"


def scheduled_path(s):
    report, driver = s.report, s.driver
    driver.call("click", page="c", selector="#listen")
    ok, _ = driver.wait("c", "window.orvanta.path !== null", 10000)
    where = driver.value("c", "[window.isSecureContext, window.orvanta.path, "
                              "window.orvanta.audioOn, document.getElementById('notice').hidden]")
    report.check(ok and where == [False, "scheduled", True, True],
                 "over plain http from the LAN address the page plays by its scheduled path",
                 str(where))
    web.checksums_match(report, driver, "c", s.base, s.source,
                        "the scheduled path got the bridge's blocks, checksum for checksum",
                        query=s.query)
    listening.sound_heard(report, s.pulse, "the tone is heard from the page on the LAN address")
    listening.back_to_target_after_burst(report, driver, "c", "the scheduled path's buffer is "
                                         "back at its target after a burst")
    driver.call("click", page="c", selector="#listen")
    return True


def phone(s):
    listening.phone_viewport(s.report, s.driver, "p", s.url, SHOTS)
    listening.media_session_presses(s.report, s.driver, "p", s.log, (
        ("nexttrack", e2e.BUTTON_NEXT), ("previoustrack", e2e.BUTTON_PREV),
        ("pause", e2e.BUTTON_PAUSE), ("play", e2e.BUTTON_PLAY)))
    return True


def audio_that_cannot_start(s):
    """Each failure to play said in one sentence, the buttons still there."""
    report, driver = s.report, s.driver
    ok, status = driver.call("open", page="n", url=s.url, withoutAudio=True)
    driver.wait("n", "window.orvanta.stats !== null", 15000)
    driver.call("click", page="n", selector="#listen")
    ok, notice = driver.wait("n", "!document.getElementById('notice').hidden && "
                                  "document.getElementById('notice').textContent", 5000)
    enabled = driver.value("n", "[...document.querySelectorAll('[data-press]')]"
                                ".every(b => !b.disabled)")
    report.check(ok and "no Web Audio" in (notice or "") and enabled,
                 "a browser without Web Audio: the page says so, its buttons stay",
                 "%s %r" % (status, notice))
    driver.call("click", page="c", selector="#listen")
    driver.wait("c", "window.orvanta.audioOn", 5000)
    s.bridge.stop()
    ok, notice = driver.wait("c", "!document.getElementById('notice').hidden && "
                                  "document.getElementById('notice').textContent", 10000)
    report.check(ok and "connection to the bridge is lost" in (notice or ""),
                 "the bridge gone while listening: the page says so", repr(notice))
    return True


def make_certificate(tmp):
    cert, key = tmp / "cert.pem", tmp / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                    str(key), "-out", str(cert), "-days", "2", "-subj", "/CN=orvanta-test",
                    "-addext", "subjectAltName=IP:" + LAN_ADDRESS], check=True,
                   capture_output=True)
    return cert, key


def over_tls(s):
    """The page over https with a certificate of the test's own."""
    report, driver, tmp = s.report, s.driver, s.tmp
    cert, key = make_certificate(tmp)
    key.chmod(0o644)
    port = web.free_tcp_port(LAN_ADDRESS)
    args = ["--listen", "%s:%d" % (LAN_ADDRESS, port), "--tls-cert", str(cert), "--tls-key", str(key)]
    r = subprocess.run([str(web.REMOTE), "web"] + args, capture_output=True, text=True, timeout=20)
    report.check(r.returncode == 2 and "chmod 600" in r.stderr and "every user" in r.stderr,
                 "a TLS key every user may read is refused", "exit %d: %s" % (r.returncode,
                                                                            r.stderr.strip()))
    key.chmod(0o600)
    s.bridge = web.Bridge(args, tmp / "bridge-tls.log")
    m = s.bridge.wait_line(r"open (https://%s:%d/\?token=([0-9a-f]+))" % (LAN_ADDRESS, port), 20)
    if not report.check(m is not None, "with the key its owner's alone it prints an https URL"):
        return False
    base, query = "https://%s:%d" % (LAN_ADDRESS, port), "?token=" + m.group(2)
    ok, status = driver.call("open", page="t", url=m.group(1))
    driver.wait("t", main_test.STATUS, 20000)
    driver.call("click", page="t", selector="#listen")
    ok2, _ = driver.wait("t", "window.orvanta.path !== null", 10000)
    where = driver.value("t", "[location.protocol, window.isSecureContext, window.orvanta.path]")
    report.check(ok and status == 200 and where == ["https:", True, "worklet"],
                 "over https the page is a secure context and plays through its worklet",
                 "%s %s" % (status, where))
    web.checksums_match(report, driver, "t", base, s.source, "over https the worklet got the "
                        "bridge's blocks, checksum for checksum", query=query,
                        fetch=lambda url: web.json_get(url, context=web.UNCHECKED_TLS))
    listening.sound_heard(report, s.pulse, "the tone is heard from the page over https")
    return True


def run(report, tmp, s):
    s.tmp = tmp
    r = subprocess.run(["ip", "addr", "add", LAN_ADDRESS + "/32", "dev", "lo"],
                       capture_output=True, text=True)
    if not report.check(r.returncode == 0 or "exists" in r.stderr,
                        "an address that is not loopback in the test's network namespace",
                        r.stderr.strip()):
        return
    playlist = main_test.make_tunes(tmp)
    s.source = main_test.decoded_checksums(tmp / "tune.wav", tmp)
    # Folders to browse, for the phone's screenshot.
    music = main_test.make_tree(tmp, tmp / "tune.wav")
    e2e.wine(["reg", "add", e2e.SETTINGS_KEY, "/v", "RootBrowser", "/t", "REG_SZ", "/d",
              e2e.winpath(music) + "\\", "/f"])
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60), "UDP port 9883 is free"):
        return
    s.log = log = e2e.EventLog(tmp / "host.log")
    host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--playlist", e2e.winpath(playlist),
                        "--log", e2e.winpath(log.path), "--stdin"], tmp / "host.out")
    port = web.free_tcp_port(LAN_ADDRESS)
    s.bridge = web.Bridge(["--listen", "%s:%d" % (LAN_ADDRESS, port)], tmp / "bridge.log")
    s.pulse = web.Pulse(tmp / "pulse")
    s.driver = web.Driver(tmp / "driver.log", env=s.pulse.env)
    try:
        if not e2e.stream_opened(report, log, host, "hostsim opened the plugin's output"):
            return
        m = s.bridge.wait_line(r"open (http://%s:%d/\?token=([0-9a-f]+))" % (LAN_ADDRESS, port), 20)
        if not report.check(m is not None, "the bridge prints its URL with the token"):
            return
        s.url, s.base, s.query = m.group(1), "http://%s:%d" % (LAN_ADDRESS, port), "?token=" + m.group(2)
        ok, status = s.driver.call("open", page="c", url=s.url)
        ok2, _ = s.driver.wait("c", main_test.STATUS, 20000)
        if not report.check(ok and status == 200 and ok2, "the page opens at that URL", str(status)):
            return
        for scenario in (scheduled_path, phone, audio_that_cannot_start, over_tls):
            if not scenario(s):
                return
    finally:
        s.driver.stop()
        s.bridge.stop()
        s.pulse.stop()
        e2e.quit_hostsim(report, host, log)
        for name in ("bridge.log", "bridge-tls.log", "driver.log", "pulse/pulse.log"):
            if (tmp / name).exists():
                shutil.copy(tmp / name, SHOTS / ("lan-" + Path(name).name))


def main():
    e2e.end_on_sigterm()
    netns = e2e.enter_wine_environment()
    report = e2e.Report()
    unreachable = web.npm_unreachable()
    if unreachable:
        print(unreachable, flush=True)
        return e2e.SKIPPED
    if not netns:
        print("SKIPPED: no private network namespace to put a LAN address in", flush=True)
        return e2e.SKIPPED
    missing = [str(p) for p in (e2e.DLL, e2e.HOSTSIM, web.REMOTE, main_test.BLOCKS_TOOL,
                                web.HERE / "node_modules") if not p.exists()]
    if missing:
        report.check(False, "built programs and the test's npm packages present", ", ".join(missing))
        return report.finish()
    SHOTS.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="web-lan-") as tmp:
        with e2e.WineSession():
            had_key = e2e.settings_key_exists()
            old_root = e2e.settings_value("RootBrowser")
            try:
                run(report, Path(tmp), SimpleNamespace(report=report))
            finally:
                main_test.restore_root(had_key, old_root)
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
