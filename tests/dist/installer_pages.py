"""The setup's and the uninstaller's windows as a user works them: setup_pages
(a program of ours in the prefix) reads their controls and clicks, types and
ticks through window messages, and a Run follows one setup or uninstaller
page by page, every wait bounded. A wait that runs out fails with the page
it was on and what the windows showed."""
import json
import os
import selectors
import subprocess
import time

import installer_util as iu

SETUP_PAGES = iu.BUILD / "tests" / "dist" / "setup_pages.exe"

# The controls of the setup's window by their ids (NSIS's dialog resources).
NEXT, CANCEL, BACK = 1, 2, 3
FOLDER_EDIT = 1019
HEADER_TITLE = 1037
MESSAGE_RETRY, MESSAGE_YES, MESSAGE_NO = 4, 6, 7
PLAYER_RUNNING = "The player is running. Close it, then choose Retry."


class Helper:
    """setup_pages.exe, asked one command at a time."""

    def __init__(self, display, seconds=240):
        env = dict(os.environ, DISPLAY=display)
        # Wine's desktop process first, from a run whose output goes
        # nowhere: it keeps the output of the program that started it open,
        # which would hold every later caller reading a Wine program's
        # output to its end.
        subprocess.run(["wine", str(SETUP_PAGES)], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                       timeout=60, check=False)
        self.proc = subprocess.Popen(["wine", str(SETUP_PAGES), str(seconds)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.proc.stdout, selectors.EVENT_READ)

    def ask(self, command, timeout=20):
        """Its answer to one command, or {"ok": False, "why": ...}."""
        try:
            self.proc.stdin.write((command + "\n").encode("utf-8"))
            self.proc.stdin.flush()
        except OSError:
            return {"ok": False, "why": "setup_pages ended"}
        if not self.selector.select(timeout):
            return {"ok": False, "why": "setup_pages gave no answer in %d s" % timeout}
        line = self.proc.stdout.readline()
        if not line:
            return {"ok": False, "why": "setup_pages ended"}
        return json.loads(line)

    def close(self):
        try:
            self.proc.stdin.write(b"quit\n")
            self.proc.stdin.close()
            self.proc.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait(10)


class Window:
    """One window's controls as they were when read."""

    def __init__(self, hwnd, answer):
        self.hwnd = hwnd
        self.alive = answer.get("alive", False)
        self.title = answer.get("title", "")
        self.defid = answer.get("defid", 0)
        self.focus = answer.get("focus", 0)
        self.controls = [c for c in answer.get("controls", []) if c["visible"]]
        self.tree = answer.get("tree", [])

    def control(self, ident):
        return next((c for c in self.controls if c["id"] == ident), None)

    def text(self, ident):
        c = self.control(ident)
        return c["text"] if c else None

    def default(self, ident):
        """Whether Enter presses that button: drawn as the default, or focused."""
        c = self.control(ident)
        return bool(c and (c["default"] or self.focus == ident))

    def enabled(self, ident):
        c = self.control(ident)
        return bool(c and c["enabled"])

    def texts(self, cls=None):
        return [c["text"] for c in self.controls
                if c["text"] and (cls is None or c["class"] == cls)]

    def describe(self):
        shown = ["%s %d %r%s%s" % (c["class"], c["id"], c["text"],
                                   "" if c["enabled"] else " (off)",
                                   " (default)" if c["default"] else "")
                 for c in self.controls if c["text"] or c["class"] == "Edit"]
        tree = ["%r image %d" % (i["text"], i["image"]) for i in self.tree]
        return "%r (default id %d, focus %d): %s%s" % (self.title, self.defid, self.focus,
                                                       "; ".join(shown),
                             (" | tree: " + ", ".join(tree)) if tree else "")


class Run:
    """One setup or uninstaller under way: its process, its main window and
    the message boxes it opens (windows of the same title besides it), and
    the page the test believes it is on, named in every failure."""

    def __init__(self, report, helper, args, title, display):
        self.report = report
        self.helper = helper
        self.title = title
        self.page = "start"
        self.main = None
        self.answered = 0
        env = dict(os.environ, DISPLAY=display)
        self.proc = subprocess.Popen(["wine"] + list(args), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     env=env)

    def ours(self):
        answer = self.helper.ask("windows")
        # (NSIS ends its caption with a blank.)
        return [w for w in answer.get("windows", []) if w["title"].strip() == self.title]

    def read(self, hwnd):
        return Window(hwnd, self.helper.ask("controls %d" % hwnd))

    def seen(self):
        """What the visible windows show, for a failure's detail."""
        windows = self.helper.ask("windows").get("windows", [])
        shown = [self.read(w["hwnd"]).describe() for w in windows
                 if w["title"] and w["class"] == "#32770"]
        return "on the page %s; windows: %s" % (self.page, " || ".join(shown) or "none")

    def wait(self, what, condition, seconds=30):
        """Polls until condition() answers something; fails the check with
        what the windows showed when the bound runs out."""
        deadline = time.monotonic() + seconds
        while True:
            got = condition()
            if got:
                return got
            if time.monotonic() > deadline:
                self.report.check(False, what, self.seen())
                return None
            time.sleep(0.2)

    def main_window(self, seconds=60):
        """The main window once it shows (a page's header, Next and Cancel)."""
        def found():
            for w in self.ours():
                win = self.read(w["hwnd"])
                if win.control(HEADER_TITLE) and win.control(NEXT) and win.control(CANCEL):
                    return win
            return None
        self.main = self.wait("the %s window opens" % self.title, found, seconds)
        return self.main

    def now(self):
        return self.read(self.main.hwnd)

    def on_page(self, name, condition, seconds=30):
        """Waits until the main window shows the page condition(window)
        recognises: that window, or None (a failed check naming the page)."""
        self.page = name
        return self.wait("the %s page shows" % name,
                         lambda: (lambda w: w if w.alive and condition(w) else None)(self.now()),
                         seconds)

    def find_message_box(self):
        """A message box of this run's showing now: its window, or None."""
        for w in self.ours():
            if self.main is None or w["hwnd"] != self.main.hwnd:
                win = self.read(w["hwnd"])
                if any(win.control(i) for i in (MESSAGE_YES, MESSAGE_NO, MESSAGE_RETRY)):
                    return win
        return None

    def message_box(self, seconds=20):
        """A message box of this run's once it shows: its window."""
        return self.wait("a message box over the page %s" % self.page, self.find_message_box,
                         seconds)

    def player_question(self, where):
        """The question to close the running player (a box other than the
        one answered last): its window, or None."""
        box = self.wait("%s: asks to close the player" % where,
                        lambda: (lambda b: b if b and b.hwnd != self.answered else None)(
                            self.find_message_box()), 60)
        if box and self.check(PLAYER_RUNNING in box.texts("Static") and box.control(CANCEL),
                              "%s: asks to close the player (Retry, Cancel)" % where, box):
            self.answered = box.hwnd
            return box
        return None

    def check(self, ok, what, window):
        """A check on a window's controls: what they showed when it fails."""
        return self.report.check(ok, what, "" if ok else window.describe())

    def click(self, window, ident, what):
        answer = self.helper.ask("click %d %d" % (window.hwnd, ident))
        return self.report.check(answer.get("ok"), "%s: %s" % (self.page, what),
                                 answer.get("why", ""))

    def type(self, ident, text):
        answer = self.helper.ask("type %d %d %s" % (self.main.hwnd, ident, text))
        if not self.report.check(answer.get("ok"), "%s: types %s" % (self.page, text),
                                 answer.get("why", "")):
            return None
        return self.wait("%s: the typed folder shows in the edit box" % self.page,
                         lambda: self.now().text(ident) == text, 10)

    def toggle(self, index):
        answer = self.helper.ask("toggle %d %d" % (self.main.hwnd, index))
        return self.report.check(answer.get("ok"), "%s: space bar on item %d" % (self.page, index),
                                 answer.get("why", ""))

    def exit_code(self, seconds=60):
        """The process's exit code once it ends (None: still running after
        the bound, and then stopped)."""
        try:
            return self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            self.report.check(False, "%s ends after the page %s" % (self.title, self.page),
                              self.seen())
            self.stop()
            return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
