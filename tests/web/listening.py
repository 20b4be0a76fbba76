"""Checks of the page as a listener on any device meets it, shared by the
web tests: the sound itself in the test's own PulseAudio sink, the buffer
brought back to its target after a burst, the page at a phone's size, and
the Media Session's buttons pressing the player's."""
import os
import shutil
import struct
import time

import web_util as web
from web_util import e2e

TARGET_MS = 200
# Held to: the target, the trimmer's slack, and a report's worth of play.
HELD_MS = TARGET_MS + 100
PHONE = {"width": 390, "height": 844}
TONE_HZ = 500  # the right channel of the web tests' tune
DOCS = e2e.ROOT / "docs"


def fill_ms(driver, page):
    return driver.value(page, "Math.round(window.orvanta.fill * 1000 / 44100)")


def sound_heard(report, pulse, what):
    """The tone in what Chromium played into the test's sink."""
    if not pulse.ready:
        report.check(False, what, "the test's PulseAudio did not start")
        return
    samples = pulse.record(3)
    rms, ratio = web.tone_found(samples, 1, TONE_HZ)
    report.check(rms > 500 and ratio > 20, what,
                 "%d frames recorded, RMS %.0f, %d Hz %.0f times stronger than off it"
                 % (len(samples), rms, TONE_HZ, ratio))


def back_to_target_after_burst(report, driver, page, what, stall_s=1.5):
    """The page's script stalls (paused in the debugger) while the bridge
    goes on sending; let go, it gets that much at once. Its buffer must
    come back to the target within a few seconds and stay there."""
    settled = web.e2e.wait_until(lambda: (fill_ms(driver, page) or 0) > 0, 10, step=0.2)
    before = fill_ms(driver, page)
    ok, error = driver.call("freeze", page=page)
    time.sleep(stall_s)
    driver.call("thaw", page=page)
    start = time.monotonic()
    peak, back_at, fills = 0, None, []
    while time.monotonic() - start < 8:
        f = fill_ms(driver, page) or 0
        fills.append(f)
        peak = max(peak, f)
        if back_at is None and peak > HELD_MS and f <= HELD_MS:
            back_at = time.monotonic() - start
        time.sleep(0.1)
    held = fills[-20:]
    trimmed = driver.value(page, "window.orvanta.trimmedMs")
    report.check(ok and settled and peak > HELD_MS and back_at is not None and back_at < 5
                 and max(held) <= HELD_MS, what,
                 "%s ms before; after a %.1f s stall %d ms at most, back to %d ms or less in %s s, "
                 "the last 2 s %d-%d ms; %s ms trimmed%s"
                 % (before, stall_s, peak, HELD_MS, back_at and "%.1f" % back_at, min(held),
                    max(held), trimmed, "" if ok else " " + str(error)))


def save_shot(driver, page, shots, name, docs_name=None, full=True, report=None):
    """A screenshot with the test's logs in build/web/. One of the README's
    (docs_name, in docs/) is copied there only when ORV_DOCS_SHOTS=1 asks
    for it, so an ordinary run leaves the tree as it was; otherwise the
    README's copy must still be the size of the page as it is now."""
    path = shots / name
    driver.call("shot", page=page, path=str(path), full=full)
    if docs_name:
        docs_picture(report, path, DOCS / docs_name)
    return path


def png_size(path):
    """(width, height) of a PNG file, from its IHDR chunk; None if it is none."""
    try:
        with open(path, "rb") as f:
            head = f.read(24)
    except OSError:
        return None
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def docs_picture(report, shot, docs):
    """The README's picture docs refreshed from shot (ORV_DOCS_SHOTS=1), or
    checked to be of shot's size: a page laid out anew shows in the size
    long before anyone looks at the picture."""
    fresh = png_size(shot)
    if os.environ.get("ORV_DOCS_SHOTS") == "1":
        if report.check(fresh is not None, "the page's picture %s taken" % shot.name):
            docs.parent.mkdir(exist_ok=True)
            shutil.copy(shot, docs)
            report.note("refreshed %s from %s" % (docs.relative_to(e2e.ROOT), shot))
        return
    kept = png_size(docs)
    report.check(fresh is not None and fresh == kept,
                 "docs/%s has the size of the page's picture as it is now" % docs.name,
                 "%s is %s, docs/%s %s; ORV_DOCS_SHOTS=1 bash tests/run-all.sh web refreshes it"
                 % (shot.name, fresh and "%dx%d" % fresh, docs.name, kept and "%dx%d" % kept))


# Every control of the page, as a list of [what, height, visible].
CONTROLS = ("[...document.querySelectorAll('button, #names .name')].map(b => {"
            "const r = b.getBoundingClientRect();"
            "return [b.id || b.dataset.press || b.textContent, Math.round(r.height),"
            " r.width > 0 && r.left >= 0 && r.right <= document.documentElement.clientWidth]; })")


def phone_viewport(report, driver, page, url, shots):
    """The page at a phone's size."""
    ok, status = driver.call("open", page=page, url=url, viewport=PHONE)
    driver.wait(page, "window.orvanta.state && window.orvanta.state.status && "
                      "window.orvanta.state.folder && window.orvanta.state.folder.complete", 15000)
    widths = driver.value(page, "[document.documentElement.scrollWidth, "
                                "document.documentElement.clientWidth]") or [0, 1]
    report.check(ok and status == 200 and widths[0] <= widths[1] == PHONE["width"],
                 "at 390x844 nothing overflows sideways", "scroll width %s, view %s" % tuple(widths))
    controls = driver.value(page, CONTROLS) or []
    small = [c for c in controls if c[1] < 44 or not c[2]]
    report.check(controls and not small, "at 390x844 every control is on the screen and 44 px "
                 "tall or more", "%d controls; off or small: %s" % (len(controls), small))
    scrolls = driver.value(page, "['entries', 'names'].map(id => "
                                 "getComputedStyle(document.getElementById(id)).overflowY)")
    title_px = driver.value(page, "parseFloat(getComputedStyle(document.getElementById('title'))"
                                  ".fontSize)")
    time_px = driver.value(page, "parseFloat(getComputedStyle(document.getElementById('time'))"
                                 ".fontSize)")
    report.check(scrolls == ["auto", "auto"] and (title_px or 0) >= 16 and (time_px or 0) >= 16,
                 "the playlist and the folders scroll; title and position readable",
                 "overflow %s, title %s px, position %s px" % (scrolls, title_px, time_px))
    save_shot(driver, page, shots, "page-phone.png", "web-phone.png", full=False,
              report=report)


def media_session_presses(report, driver, page, log, buttons):
    """Listening, the lock screen's play, pause, previous and next press the
    player's buttons; muted, the page offers none."""
    driver.call("click", page=page, selector="#listen")
    ok, _ = driver.wait(page, "window.orvanta.audioOn && window.__mediaHandlers && "
                              "Object.keys(window.__mediaHandlers).length === 4", 10000)
    title = driver.value(page, "navigator.mediaSession.metadata && "
                               "navigator.mediaSession.metadata.title")
    status_title = driver.value(page, "window.orvanta.state.status.title")
    report.check(ok and title and title == status_title,
                 "listening, the Media Session has the title and four actions", repr(title))
    pressed = {}
    for action, button in buttons:
        mark = len(log.events)
        driver.value(page, "window.__mediaHandlers[%r]()" % action)
        hit = log.wait_for(lambda e: e.name == "command" and e.int("id") == button, 10, start=mark)
        pressed[action] = hit is not None
    report.check(all(pressed.values()), "the Media Session's actions press the player's buttons",
                 str(pressed))
    driver.call("click", page=page, selector="#listen")
    ok, _ = driver.wait(page, "!window.orvanta.audioOn && "
                              "Object.keys(window.__mediaHandlers).length === 0", 10000)
    report.check(ok, "muted, the page offers the lock screen no buttons")
