#!/usr/bin/env python3
"""orvanta-remote web end to end: hostsim plays generated tunes through the
real DLL under Wine, the bridge is the plugin's client, and headless
Chromium (Playwright) opens its page. It requires:
  - the page shows the playing title, and the position it shows advances;
  - the page's Next button presses next in the player (hostsim's log: a
    WM_COMMAND 40048) and the page then shows the second title;
  - Pause, Pause, Stop and Play: the page shows paused, playing, stopped
    and playing, the current entry marked playing or paused only while it
    is, and no "playing" in its connection line;
  - the folder browser: the root's folders listed, a folder entered shows
    its subfolder, Play on that subfolder stops the player, clears its
    playlist and adds that folder's files (hostsim's log: 40047, clear,
    the adds, in that order), and Back returns to the root;
  - "Listen here" on 127.0.0.1 (a secure context): the page plays through
    its AudioWorklet, which is handed blocks whose FNV-1a checksums,
    position by position, are those the bridge decoded (/blocks.json), with
    no block missed; the tone is in what Chromium played into the test's
    own PulseAudio sink; after a stall of the page's script its buffer is
    back at its target within a few seconds;
  - a second page gets the same blocks; a listener that stops reading (a
    client of the test's own with a small receive buffer, then a page whose
    script is paused in the debugger) is dropped (the bridge counts it, the
    connection is closed) while both pages go on without a missed block;
  - /status.json answers the player's state for scripts;
  - on loopback, a Host naming another site and a WebSocket upgrade from
    another site's page get 403;
  - bound to an address that is not loopback (added to the private
    network namespace the suite runs in): the bridge prints a URL with a
    32-digit token, every request without it (page, files, status, the
    WebSocket) gets 403, a wrong token too, and a page opened at the URL
    works (test_web_lan_e2e.py listens there);
  - bound to every address: a loopback peer naming the loopback as its
    Host (a program of this machine: listen --bridge, snapcast-control)
    is served without the token, the LAN address and a loopback request
    naming another host are not.
Screenshots of the page go to build/web/; the README's copies in docs/ are
checked to be of their size, and refreshed only with ORV_DOCS_SHOTS=1.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path
from types import SimpleNamespace

import listening
import web_util as web
from web_util import e2e

ROOT = e2e.ROOT
KEY = e2e.SETTINGS_KEY
SHOTS = ROOT / "build" / "web"
BLOCKS_TOOL = e2e.NATIVE / "client/orvanta-blocks"
TITLES = ["Morning Sweep", "Second Tune", "Third Tune"]
TUNE_SECONDS = 40
BUTTON_NEXT, BUTTON_STOP = e2e.BUTTON_NEXT, e2e.BUTTON_STOP
# A address of the documentation range, put on the loopback device of the
# suite's own network namespace: not a loopback address, reaches nothing.
LAN_ADDRESS = "192.0.2.10"

STATE = "window.orvanta.state"
STATUS = STATE + " && " + STATE + ".status"


def make_tunes(tmp):
    tune = tmp / "tune.wav"
    subprocess.run(["sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", str(tune), "synth",
                    str(TUNE_SECONDS), "sine", "300-900", "sine", "500", "vol", "0.5"], check=True)
    playlist = tmp / "playlist.txt"
    playlist.write_text("".join("%d\t%s\t%s\n" % (TUNE_SECONDS, t, e2e.winpath(tune))
                                for t in TITLES))
    return playlist


def make_tree(tmp, tune):
    """Music: Rock (Live: a.wav, b.wav; c.wav) and Jazz; every file the tune."""
    music = tmp / "Music"
    (music / "Rock" / "Live").mkdir(parents=True)
    (music / "Jazz").mkdir()
    for f in ("Rock/Live/a.wav", "Rock/Live/b.wav", "Rock/c.wav"):
        shutil.copy(tune, music / f)
    return music


def decoded_checksums(tune, tmp):
    """position -> FNV-1a of the frame our own encoder and decoder make of
    the tune's block there, as the bridge lays it out (16-bit stereo)."""
    out, decoded = tmp / "blocks.bin", tmp / "decoded.wav"
    subprocess.run([str(BLOCKS_TOOL), str(tune), str(out), str(decoded)], check=True,
                   stdout=subprocess.DEVNULL)
    with wave.open(str(decoded)) as w:
        return web.block_checksums(w.readframes(w.getnframes()))


def page_state(driver, page):
    return driver.value(page, STATE) or {}


def folder_names(state):
    f = state.get("folder") or {}
    return [e["name"] for e in f.get("entries", [])]


def page_title_and_position(s):
    """The page: title and position."""
    report, driver, log, base, port, source, music, tmp, netns = (
        s.report, s.driver, s.log, s.base, s.port, s.source, s.music, s.tmp, s.netns)
    ok, status = driver.call("open", page="a", url=base + "/")
    report.check(ok and status == 200, "the page loads", str(status))
    ok, _ = driver.wait("a", STATUS + " && %s.status.title === %r" % (STATE, TITLES[0]), 20000)
    shown = driver.value("a", "document.getElementById('title').textContent")
    report.check(ok and shown == TITLES[0], "the page shows the playing title", repr(shown))
    first = driver.value("a", STATE + ".status.positionMs")
    ok, later = driver.wait("a", "%s.status.positionMs > %d + 1500 && %s.status.positionMs"
                            % (STATE, first or 0, STATE), 15000)
    time_text = driver.value("a", "document.getElementById('time').textContent")
    report.check(ok and first is not None, "the position advances",
                 "%s ms, then %s ms; the page shows %r" % (first, later, time_text))
    entries = driver.value("a", "[...document.querySelectorAll('#entries li')].map(li => "
                                "[li.textContent, li.classList.contains('current')])") or []
    report.check([e[0] for e in entries] == ["%d.%s" % (i + 1, t) for i, t in enumerate(TITLES)]
                 and [e[1] for e in entries] == [True, False, False],
                 "the playlist in order, the current entry marked", str(entries))
    status_json = web.json_get(base + "/status.json") or {}
    report.check((status_json.get("status") or {}).get("title") == TITLES[0] and
                 status_json.get("listeners") == 1,
                 "/status.json has the title and the one listener",
                 json.dumps(status_json)[:200])
    return True


def audio_in_the_page(s):
    """Audio in the page."""
    report, driver, log, base, port, source, music, tmp, netns = (
        s.report, s.driver, s.log, s.base, s.port, s.source, s.music, s.tmp, s.netns)
    ok, _ = driver.call("click", page="a", selector="#listen")
    report.check(ok, "Listen here pressed")
    web.checksums_match(report, driver, "a", base, source,
                    "the worklet got the blocks the bridge decoded, checksum for checksum")
    ok, fill = driver.wait("a", "window.orvanta.fill > 0 && window.orvanta.fill", 10000)
    line = driver.value("a", "document.getElementById('line').textContent")
    report.check(ok and line and "buffer" in line and "lost" in line,
                 "the page shows its buffer fill and the lost blocks", repr(line))
    where = driver.value("a", "[window.isSecureContext, window.orvanta.path]")
    report.check(where == [True, "worklet"], "from 127.0.0.1 the page plays through its worklet",
                 str(where))
    listening.sound_heard(report, s.pulse, "the tone is heard from the page on 127.0.0.1")
    listening.save_shot(driver, "a", SHOTS, "page-playing.png", "web-page.png",
                        report=report)
    listening.back_to_target_after_burst(report, driver, "a", "the worklet's buffer is back at "
                                         "its target after a burst")
    return True


def next_from_the_page(s):
    """Next."""
    report, driver, log, base, port, source, music, tmp, netns = (
        s.report, s.driver, s.log, s.base, s.port, s.source, s.music, s.tmp, s.netns)
    driver.call("click", page="a", selector="[data-press=next]")
    pressed = log.wait_for(lambda e: e.name == "command" and e.int("id") == BUTTON_NEXT, 10,
                           start=0)
    report.check(pressed is not None, "Next on the page pressed next in the player",
                 str(pressed))
    ok, _ = driver.wait("a", STATUS + " && %s.status.title === %r" % (STATE, TITLES[1]), 15000)
    report.check(ok, "the page then shows the second title",
                 repr(driver.value("a", STATE + ".status.title")))
    return True


def the_players_state(s):
    """Pause, resume, stop and play, each shown on the page."""
    report, driver, log = s.report, s.driver, s.log
    buttons = {"pause": e2e.BUTTON_PAUSE, "stop": BUTTON_STOP, "play": e2e.BUTTON_PLAY}
    for button, state in (("pause", "paused"), ("pause", "playing"), ("stop", "stopped"),
                          ("play", "playing")):
        mark = len(log.events)
        pressed_at = time.monotonic()
        driver.call("click", page="a", selector="[data-press=%s]" % button)
        # In the player's log before the next step looks at it.
        log.wait_for(lambda e: e.name == "command" and e.int("id") == buttons[button], 10,
                     start=mark)
        ok, _ = driver.wait("a", "document.getElementById('state').className === %r" % state,
                            5000)
        took = time.monotonic() - pressed_at
        marks = driver.value("a", "[...document.querySelectorAll('#entries li.current')]"
                                  ".map(li => li.className).join()") or ""
        connection = driver.value("a", "document.getElementById('connection').textContent") or ""
        marked = all((mark in marks) == (mark == state) for mark in ("playing", "paused"))
        report.check(ok and marked and "playing" not in connection,
                     "%s on the page: the page shows %s, and marks the current entry so only "
                     "while it is" % (button, state),
                     "after %.2f s; current entry %r; %r" % (took, marks, connection))
    return True


def folder_browser(s):
    """The folder browser."""
    report, driver, log, base, port, source, music, tmp, netns = (
        s.report, s.driver, s.log, s.base, s.port, s.source, s.music, s.tmp, s.netns)
    ok, _ = driver.wait("a", STATE + ".folder && %s.folder.complete && %s.folder.count === 2"
                        % (STATE, STATE), 15000)
    names = driver.value("a", "[...document.querySelectorAll('#names .name')]"
                              ".map(n => n.textContent)") or []
    report.check(ok and sorted(names) == ["Jazz", "Rock"], "the root's folders listed",
                 str(names))
    driver.call("click", page="a", selector="#names .name:text-is('Rock')")
    ok, _ = driver.wait("a", STATE + ".folder.complete && %s.folder.belowRoot && "
                        "%s.folder.count === 2" % (STATE, STATE), 15000)
    names = driver.value("a", "[...document.querySelectorAll('#names .name')]"
                              ".map(n => n.textContent)") or []
    back = driver.value("a", "document.getElementById('back').disabled")
    report.check(ok and names == ["Live"] and back is False,
                 "Rock entered: its subfolder listed, Back enabled", "%s, back disabled %s"
                 % (names, back))
    listening.save_shot(driver, "a", SHOTS, "page-folder.png", "web-folders.png",
                        report=report)
    start = len(log.events)
    driver.call("click", page="a", selector="#names li:has(.name:text-is('Live')) button")
    live = music / "Rock" / "Live"
    want = sorted(e2e.winpath(live / n) for n in ("a.wav", "b.wav"))
    added = []

    def adds_done(e):
        if e.name == "copydata":
            added.append(e)
        return len(added) >= 2
    done = log.wait_for(adds_done, 15, start=start)
    events = log.events[start:]
    order = [e.name for e in events if e.name in ("command", "clear", "copydata") and
             (e.name != "command" or e.int("id") == BUTTON_STOP)]
    stop_at = next((i for i, e in enumerate(events) if e.name == "command" and
                    e.int("id") == BUTTON_STOP), None)
    report.check(done is not None and order[:4] == ["command", "clear", "copydata", "copydata"]
                 and stop_at is not None and sorted(e.text for e in added) == want,
                 "Play on Live: the player stopped, cleared, and got Live's two files",
                 "%s %s" % (order[:6], [e.text for e in added]))
    ok, _ = driver.wait("a", STATUS + " && %s.status.count === 2" % STATE, 15000)
    report.check(ok, "the page then shows the new playlist of two",
                 str(driver.value("a", STATE + ".status && " + STATE + ".status.count")))
    driver.call("click", page="a", selector="#back")
    ok, _ = driver.wait("a", STATE + ".folder.complete && !%s.folder.belowRoot && "
                        "%s.folder.count === 2" % (STATE, STATE), 15000)
    report.check(ok, "Back returns to the root", str(folder_names(page_state(driver, "a"))))
    # A folder with nothing playable in it: the page says the playlist is empty.
    driver.call("click", page="a", selector="#names li:has(.name:text-is('Jazz')) button")
    ok, _ = driver.wait("a", STATUS + " && %s.status.count === 0" % STATE, 15000)
    shown = driver.value("a", "document.getElementById('count').textContent + '|' + "
                              "document.getElementById('entries').textContent") or ""
    report.check(ok and shown.startswith("(empty)|") and "empty" in shown.split("|", 1)[1],
                 "Play on Jazz, which holds nothing playable: the page says the playlist is empty",
                 repr(shown))
    driver.call("click", page="a", selector="#names li:has(.name:text-is('Rock')) button")
    ok, _ = driver.wait("a", STATUS + " && %s.status.count === 3" % STATE, 15000)
    shown = driver.value("a", "document.getElementById('count').textContent") or ""
    report.check(ok and shown == "(3 files)", "Play on Rock: the page counts its three files",
                 repr(shown))
    # Playing again, for the audio checks that follow.
    driver.call("click", page="a", selector="[data-press=play]")
    log.wait_for(lambda e: e.name == "play", 10, start=start)
    return True


def two_pages_and_listeners_that_stop_reading(s):
    """Two pages, and a listener that stops reading."""
    report, driver, log, base, port, source, music, tmp, netns = (
        s.report, s.driver, s.log, s.base, s.port, s.source, s.music, s.tmp, s.netns)
    ok, _ = driver.call("open", page="b", url=base + "/")
    driver.wait("b", STATUS, 15000)
    driver.call("click", page="b", selector="#listen")
    ok, _ = driver.wait("b", "window.orvanta.received.length >= 30", 30000)
    a_now = driver.value("a", "window.orvanta.received.slice(-30)") or []
    b_now = driver.value("b", "window.orvanta.received.slice(-60)") or []
    b_by_seq = {r["sequence"]: r["fnv"] for r in b_now}
    common = [r for r in a_now if r["sequence"] in b_by_seq]
    report.check(ok and len(common) >= 10 and all(b_by_seq[r["sequence"]] == r["fnv"]
                                                    for r in common),
                 "two pages get the same blocks", "%d blocks compared" % len(common))
    gaps_before = (driver.value("a", "window.orvanta.gaps"), driver.value("b", "window.orvanta.gaps"))
    seq_before = (driver.value("a", "window.orvanta.lastSequence"),
                  driver.value("b", "window.orvanta.lastSequence"))
    dropped_before = (web.json_get(base + "/status.json") or {}).get("dropped", 0)
    stuck = web.RawWebSocket("127.0.0.1", port, "/ws", {"Host": "127.0.0.1:%d" % port},
                             receive_buffer=4096)
    report.check(stuck.status == 101, "a third listener joins", str(stuck.status))
    stuck.send_text('{"audio":true}')
    deadline = time.monotonic() + 40
    dropped = dropped_before
    while time.monotonic() < deadline and dropped == dropped_before:
        time.sleep(0.2)
        dropped = (web.json_get(base + "/status.json") or {}).get("dropped", 0)
    report.check(dropped == dropped_before + 1, "the listener that stops reading is dropped",
                 "dropped %s -> %s" % (dropped_before, dropped))
    report.check(stuck.closed_by_peer(10), "its connection is closed")
    stuck.close()
    # A page whose script stops (paused in the debugger) stops reading too.
    driver.call("open", page="s", url=base + "/")
    driver.wait("s", STATUS, 15000)
    driver.call("click", page="s", selector="#listen")
    driver.wait("s", "window.orvanta.received.length >= 10", 30000)
    ok, error = driver.call("freeze", page="s")
    deadline = time.monotonic() + 60
    frozen_from = dropped
    while ok and time.monotonic() < deadline and dropped == frozen_from:
        time.sleep(0.2)
        dropped = (web.json_get(base + "/status.json") or {}).get("dropped", 0)
    report.check(dropped == frozen_from + 1, "a page whose script has stopped is dropped",
                 "dropped %s -> %s %s" % (frozen_from, dropped, "" if ok else error))
    # Both pages some blocks further on than when the frozen one was dropped.
    pages = ("a", "b")
    at_drop = [driver.value(p, "window.orvanta.lastSequence") or 0 for p in pages]
    e2e.wait_until(lambda: all((driver.value(p, "window.orvanta.lastSequence") or -1) >= s + 10
                               for p, s in zip(pages, at_drop)), 10, step=0.2)
    gaps_after = (driver.value("a", "window.orvanta.gaps"), driver.value("b", "window.orvanta.gaps"))
    seq_after = (driver.value("a", "window.orvanta.lastSequence"),
                 driver.value("b", "window.orvanta.lastSequence"))
    report.check(gaps_after == gaps_before == (0, 0) and
                 all(a > b for a, b in zip(seq_after, seq_before)),
                 "both pages went on meanwhile without a missed block",
                 "gaps %s -> %s, last block %s -> %s" % (gaps_before, gaps_after, seq_before,
                                                        seq_after))
    web.checksums_match(report, driver, "b", base, source,
                    "the second page's worklet got the bridge's blocks, checksum for checksum")

    # Nothing but the page's buttons pressed anything: next, the stop of
    # the folder's play, and play.
    pressed = [e.int("id") for e in log.named("command")]
    report.check(pressed == [BUTTON_NEXT, e2e.BUTTON_PAUSE, e2e.BUTTON_PAUSE, BUTTON_STOP,
                             e2e.BUTTON_PLAY] + [BUTTON_STOP] * 3 + [e2e.BUTTON_PLAY],
                 "the player's buttons were pressed by the page's commands alone",
                 str(pressed))
    return True


def what_another_site_cannot_do(s):
    """What another site cannot do."""
    report, driver, log, base, port, source, music, tmp, netns = (
        s.report, s.driver, s.log, s.base, s.port, s.source, s.music, s.tmp, s.netns)
    status, _ = web.http_get(base + "/", headers={"Host": "orvanta.example:%d" % port})
    report.check(status == 403, "a Host naming another site gets 403 (DNS rebinding)",
                 str(status))
    foreign = web.RawWebSocket("127.0.0.1", port, "/ws",
                               {"Host": "127.0.0.1:%d" % port, "Origin": "http://orvanta.example"})
    report.check(foreign.status == 403, "a WebSocket upgrade from another site's page gets 403",
                 str(foreign.status))
    foreign.close()
    own = web.RawWebSocket("127.0.0.1", port, "/ws",
                           {"Host": "127.0.0.1:%d" % port, "Origin": "http://127.0.0.1:%d" % port})
    report.check(own.status == 101, "an upgrade from the bridge's own page is taken",
                 str(own.status))
    own.close()
    return True


def bound_beyond_loopback(s):
    """Bound to an address that is not loopback."""
    report, driver, log, base, port, source, music, tmp, netns = (
        s.report, s.driver, s.log, s.base, s.port, s.source, s.music, s.tmp, s.netns)
    if not netns:
        report.note("no private network namespace: the non-loopback binding is not tried")
    else:
        r = subprocess.run(["ip", "addr", "add", LAN_ADDRESS + "/32", "dev", "lo"],
                           capture_output=True, text=True)
        report.check(r.returncode == 0 or "exists" in r.stderr,
                     "an address that is not loopback in the test's network namespace",
                     r.stderr.strip())
        lan_port = web.free_tcp_port(LAN_ADDRESS)
        s.lan = lan = web.Bridge(["--listen", "%s:%d" % (LAN_ADDRESS, lan_port), "--port", "9"],
                         tmp / "bridge-lan.log")
        m = lan.wait_line(r"open (http://%s:%d/\?token=([0-9a-f]+))" % (LAN_ADDRESS, lan_port), 20)
        report.check(m is not None and len(m.group(2)) == 32,
                     "bound there, it prints a URL with a 32-digit token", m and m.group(1))
        if m:
            lan_base = "http://%s:%d" % (LAN_ADDRESS, lan_port)
            token = m.group(2)
            wrong = "0" * 32 if token != "0" * 32 else "1" * 32
            refused = {}
            for path in ("/", "/index.html", "/app.js", "/worklet.js", "/status.json",
                         "/blocks.json", "/?token=" + wrong, "/status.json?token=",
                         "/nothing"):
                refused[path] = web.http_get(lan_base + path)[0]
            for name, path in (("no token", "/ws"), ("a wrong token", "/ws?token=" + wrong)):
                w = web.RawWebSocket(LAN_ADDRESS, lan_port, path,
                                     {"Host": "%s:%d" % (LAN_ADDRESS, lan_port)})
                refused["upgrade with " + name] = w.status
                w.close()
            report.check(all(s == 403 for s in refused.values()),
                         "every request without the right token gets 403", str(refused))
            taken = {p: web.http_get(lan_base + p + "?token=" + token)[0]
                     for p in ("/", "/app.js", "/status.json")}
            w = web.RawWebSocket(LAN_ADDRESS, lan_port, "/ws?token=" + token,
                                 {"Host": "%s:%d" % (LAN_ADDRESS, lan_port),
                                  "Origin": lan_base})
            taken["upgrade"] = w.status
            w.close()
            report.check(taken == {"/": 200, "/app.js": 200, "/status.json": 200, "upgrade": 101},
                         "with the token they are answered", str(taken))
            ok, status = driver.call("open", page="c", url=m.group(1))
            ok2, _ = driver.wait("c", "window.orvanta.stats !== null", 15000)
            report.check(ok and status == 200 and ok2,
                         "a page opened at the printed URL connects", str(status))
        bound_to_all_addresses(s)
    return True


def bound_to_all_addresses(s):
    """Bound to every address, as a page shared with phones is: a program
    of this machine (a loopback peer naming the loopback) needs no token,
    whatever comes from the LAN address or names another host still does."""
    report, tmp = s.report, s.tmp
    port = web.free_tcp_port("0.0.0.0")
    s.all = web.Bridge(["--listen", ":%d" % port, "--port", "9"], tmp / "bridge-all.log")
    m = s.all.wait_line(r"open (http://\S+)", 20)
    if not report.check(m is not None and "token=" in m.group(1),
                        "bound to every address, it prints a URL with a token", m and m.group(1)):
        return
    here, lan = "127.0.0.1:%d" % port, "%s:%d" % (LAN_ADDRESS, port)
    answers = {}
    for name, url, host in (("loopback", "http://%s/status.json" % here, here),
                            ("localhost", "http://%s/status.json" % here, "localhost:%d" % port),
                            ("LAN address", "http://%s/status.json" % lan, lan),
                            ("loopback naming the LAN address", "http://%s/" % here, lan),
                            ("loopback naming another site", "http://%s/" % here,
                             "orvanta.example:%d" % port)):
        answers[name] = web.http_get(url, headers={"Host": host})[0]
    for name, address, host in (("upgrade from a loopback program", "127.0.0.1", here),
                                ("upgrade from the LAN address", LAN_ADDRESS, lan)):
        w = web.RawWebSocket(address, port, "/ws", {"Host": host})
        answers[name] = w.status
        w.close()
    report.check(answers == {"loopback": 200, "localhost": 200, "LAN address": 403,
                             "loopback naming the LAN address": 403,
                             "loopback naming another site": 403,
                             "upgrade from a loopback program": 101,
                             "upgrade from the LAN address": 403},
                 "without the token only this machine's programs naming the loopback are served",
                 str(answers))


# In this order: each begins where the one before left the player and pages;
# one that cannot go on ends the run.
SCENARIOS = (page_title_and_position, audio_in_the_page, next_from_the_page, the_players_state,
             folder_browser,
             two_pages_and_listeners_that_stop_reading, what_another_site_cannot_do,
             bound_beyond_loopback)


def run(report, tmp, netns):
    playlist = make_tunes(tmp)
    source = decoded_checksums(tmp / "tune.wav", tmp)
    music = make_tree(tmp, tmp / "tune.wav")
    root_value = e2e.winpath(music) + "\\"
    r = e2e.wine(["reg", "add", KEY, "/v", "RootBrowser", "/t", "REG_SZ", "/d", root_value, "/f"])
    if not report.check(r.returncode == 0, "RootBrowser set before the plugin starts", r.stderr.strip()):
        return
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60), "UDP port 9883 is free"):
        return
    SHOTS.mkdir(parents=True, exist_ok=True)
    log = e2e.EventLog(tmp / "host.log")
    host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--playlist", e2e.winpath(playlist),
                        "--log", e2e.winpath(tmp / "host.log"), "--stdin"], tmp / "host.out")
    port = web.free_tcp_port()
    bridge = web.Bridge(["--listen", "127.0.0.1:%d" % port], tmp / "bridge.log")
    s = None
    pulse = web.Pulse(tmp / "pulse")
    driver = web.Driver(tmp / "driver.log", env=pulse.env)
    base = "http://127.0.0.1:%d" % port
    try:
        report.check(log.wait_for(lambda e: e.name == "open", 60, alive=host.running) is not None,
                     "hostsim opened the plugin's output")
        url = bridge.wait_line(r"open (http://\S+)", 20)
        if not report.check(url is not None and url.group(1) == base + "/",
                            "the bridge prints its page's address", url and url.group(1)):
            return
        s = SimpleNamespace(report=report, driver=driver, log=log, base=base, port=port,
                            source=source, music=music, tmp=tmp, netns=netns, lan=None,
                            all=None,
                            pulse=pulse)
        for scenario in SCENARIOS:
            if not scenario(s):
                return
    finally:
        driver.stop()
        code = bridge.stop()
        report.check(code == 0, "the bridge ends on SIGINT with exit code 0", str(code))
        for other in (s.lan, s.all) if s is not None else ():
            if other:
                other.stop()
        pulse.stop()
        host.stop()
        for name in ("host.log", "bridge.log", "driver.log", "pulse/pulse.log"):
            if (tmp / name).exists():
                shutil.copy(tmp / name, SHOTS / Path(name).name)


def restore_root(had_key, old_root):
    """The settings key as it was before the test set RootBrowser."""
    if not had_key:
        e2e.wine(["reg", "delete", KEY, "/f"])
    elif old_root is None:
        e2e.wine(["reg", "delete", KEY, "/v", "RootBrowser", "/f"])
    else:
        e2e.wine(["reg", "add", KEY, "/v", "RootBrowser", "/t", "REG_SZ", "/d", old_root, "/f"])


def main():
    e2e.end_on_sigterm()
    netns = e2e.enter_wine_environment()
    report = e2e.Report()
    unreachable = web.npm_unreachable()
    if unreachable:
        print(unreachable, flush=True)
        return e2e.SKIPPED
    missing = [str(p) for p in (e2e.DLL, e2e.HOSTSIM, web.REMOTE, BLOCKS_TOOL,
                                web.HERE / "node_modules")
               if not p.exists()]
    if missing:
        report.check(False, "built programs and the test's npm packages present", ", ".join(missing))
        return report.finish()
    with tempfile.TemporaryDirectory(prefix="web-e2e-") as tmp:
        with e2e.WineSession():
            had_key = e2e.settings_key_exists()
            old_root = e2e.settings_value("RootBrowser")
            try:
                run(report, Path(tmp), netns)
            finally:
                restore_root(had_key, old_root)
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
