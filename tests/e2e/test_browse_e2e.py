#!/usr/bin/env python3
"""The folder browser: the real DLL hosted by hostsim under Wine, its root
set in the test prefix's registry, driven by a client of the test's own and
by orvanta-remote.

A folder tree in a temporary folder: Music holding Rock and Jazz (empty) and
a dot-named .hidden; Rock holding Live, 01.MP3, cover.jpg, notes and a
dot-named .trash with y.mp3; Live holding x.ogg. RootBrowser is set to
Music\\ (reg add) before hostsim starts the plugin. Orders are the system's
enumeration order, as cmd's dir (without /o) lists it. It requires:
  - the value landed in the registry (reg query) and is still there after
    Quit has written the settings back;
  - the folder datagrams seen by the test's client: the root lists Rock and
    Jazz, a non-root list ".." and then its subfolders; each list area holds
    the names from the window start on, lap after lap, as many as fit; each
    datagram goes on where the one before stopped (stored start), brought
    into the folder (window start), also when that is past the end of a
    folder just entered; a browse command brings two status and two folder
    datagrams, a 0 command one of each;
  - orvanta-remote browse lists the root with its indices; enter Rock lists
    .. and Live; back lists the root; back on the root fails (exit code 1,
    a message) and leaves the browser on the root;
  - orvanta-remote playdir Rock: hostsim is stopped (40047) and its playlist
    cleared, then gets one WM_COPYDATA add (data 100, the path and its NUL)
    for Rock\\01.MP3 and Rock\\Live\\x.ogg, in enumeration order, and nothing
    else; nothing is played; the status then counts the two entries.
The prefix's settings key is put back as it was found.
"""
import subprocess
import sys
import time
from types import SimpleNamespace
from pathlib import Path, PureWindowsPath

import e2e_util as e2e

REMOTE = e2e.NATIVE / "client/orvanta-remote"
KEY = e2e.SETTINGS_KEY
SCAN_EXT = (".mp3", ".mp2", ".ogg", ".wav", ".mpg")  # the plugin's default ScanExt
BACK = ".."

wine = e2e.wine
reg_value = e2e.settings_value


def enumeration(folder):
    """Every name in folder, hidden ones too, in the order the system lists them."""
    r = wine(["cmd", "/c", "dir", "/b", "/a", e2e.winpath(folder)])
    return [n for n in r.stdout.splitlines() if n.strip() and n not in (".", "..")]


def listed_folders(folder):
    return [n for n in enumeration(folder) if (folder / n).is_dir() and not n.startswith(".")]


def files_to_add(folder):
    """The Windows paths a folder play adds: depth first, in enumeration order."""
    paths = []
    for name in enumeration(folder):
        path = folder / name
        if path.is_dir():
            if not name.startswith("."):
                paths += files_to_add(path)
        elif "." in name and name[name.rindex("."):].lower() in SCAN_EXT:
            paths.append(e2e.winpath(path))
    return paths


def make_tree(tmp):
    music = tmp / "Music"
    for folder in ("Rock/Live", "Rock/.trash", "Jazz", ".hidden"):
        (music / folder).mkdir(parents=True)
    for file in ("Rock/01.MP3", "Rock/cover.jpg", "Rock/notes", "Rock/.trash/y.mp3",
                 "Rock/Live/x.ogg", ".hidden/z.mp3"):
        (music / file).write_bytes(b"\0" * 16)
    return music


def remote(*args):
    r = subprocess.run([str(REMOTE)] + list(args), capture_output=True, text=True, timeout=30)
    return r.returncode, r.stdout, r.stderr.strip()


def lines_of(names):
    width = len(str(len(names) - 1))
    return "".join("%*d  %s\n" % (width, i, n) for i, n in enumerate(names))


def fits(names):
    """Whether these texts fit one list area."""
    return e2e.FOLDER_LIST_OFFSET + sum(1 + len(n) for n in names) <= e2e.TEXT_AREA_END


def window_problem(d, entries):
    """None when folder datagram d carries entries from its window start on,
    lap after lap, as many as fit; else what is wrong."""
    if d.count != len(entries):
        return "%d entries, not %d" % (d.count, len(entries))
    if not 0 <= d.window < d.count:
        return "window start %d outside the folder" % d.window
    want = [entries[(d.window + k) % d.count] for k in range(len(d.names))]
    if d.names != want:
        return "names %s from window start %d" % (d.names[:4], d.window)
    if not fits(d.names) or fits(d.names + [entries[(d.window + len(d.names)) % d.count]]):
        return "%d names: not as many as fit" % len(d.names)
    return None


def follows(prev, d):
    """None when d goes on where prev stopped, brought into d's folder."""
    stopped = (prev.window + len(prev.names)) % prev.count if prev.count else 0
    clamped = max(0, min(stopped, d.count - 1))
    if d.stored_start != stopped or d.window != clamped:
        return ("stored start %d, window start %d after a window that stopped at %d"
                % (d.stored_start, d.window, stopped))
    return None


class Browser:
    """The test's own client: sends a command and takes the datagrams it
    brings, the next command waiting for them."""

    def __init__(self, report):
        self.report = report
        self.client = e2e.Client()
        self.last = None  # the last folder datagram taken

    def command(self, data, what, folders):
        # The answers to the command before have all come: its last folder
        # datagram was awaited, and its status came before it. A handheld
        # over Wi-Fi answers no faster than a few ms; one that answered each
        # datagram within 2 ms would read as a reflector to the plugin.
        time.sleep(0.005)
        start = len(self.client.snapshot())
        self.client.send(data)
        received = self.client.received  # read under the client's lock, in wait_for
        self.client.wait_for(
            lambda d: sum(x.kind == "folder" for x in received[start:]) >= folders, 5)
        got = [d for d in self.client.snapshot()[start:] if d.kind in ("status", "folder")]
        kinds = [d.kind for d in got]
        self.report.check(kinds[:2 * folders] == ["status", "folder"] * folders,
                          "%s brings %d status and %d folder datagrams" % (what, folders, folders),
                          " ".join(kinds))
        return [d for d in got if d.kind == "folder"][:folders]

    def check_chain(self, datagrams, entries, what):
        for d in datagrams:
            problem = window_problem(d, entries)
            if problem is None and self.last is not None:
                problem = follows(self.last, d)
            self.report.check(problem is None, "%s: folder of %s, window start %d (stored %d)"
                              % (what, entries, d.window, d.stored_start), problem or "")
            self.last = d

    def close(self):
        self.client.close()


def hostsim_starts_the_plugin(s):
    """hostsim, playing nothing, runs the plugin's Init."""
    return s.report.check(s.log.wait_for(lambda e: e.name == "init", 60, alive=s.host.running),
                          "hostsim started the plugin")


def the_clients_folder_datagrams(s):
    """The test's own client: the root's datagrams on 0 commands, then into
    Rock and Live and back, each datagram going on where the one before
    stopped, brought into its folder."""
    report, root, rock, live = s.report, s.root, s.rock, s.live
    s.browser = browser = Browser(report)
    enter = lambda i: e2e.browse_command(e2e.BROWSE_ENTER, i)
    first = browser.command(e2e.transport_command(0), "a 0 command", 1)
    report.check(first and first[0].stored_start == 0 and first[0].window == 0,
                 "the first folder datagram begins at entry 0",
                 "%d/%d" % (first[0].stored_start, first[0].window) if first else "none")
    browser.check_chain(first, root, "the root")
    for _ in range(2):
        browser.check_chain(browser.command(e2e.transport_command(0), "a 0 command", 1),
                            root, "the root again")
    steps = [(enter(s.rock_index), "enter Rock", rock), (enter(1), "enter Live", live),
             (enter(0), "back from Live", rock), (enter(0), "back from Rock", root)]
    moved = []
    for data, what, entries in steps:
        moved += browser.command(data, what, 2)
        browser.check_chain(moved[-2:], entries, what)
    # Here the windows of the root stop at entry 1, and so do Rock's from
    # there: Live, with one entry, gets a stored start past its end.
    report.check(any(d.stored_start != d.window for d in moved),
                 "a stored start past the folder's end is brought into it",
                 ", ".join("%d/%d" % (d.stored_start, d.window) for d in moved))
    browser.close()
    s.browser = None
    return True


def remote_browse_enter_back(s):
    """orvanta-remote browse, enter Rock, back; back on the root fails and
    leaves the browser there."""
    report, root, rock_index = s.report, s.root, s.rock_index
    code, out, err = remote("browse")
    report.check(code == 0 and out == lines_of(root), "orvanta-remote browse lists the root",
                 repr(out) + " " + err)
    code, out, err = remote("enter", str(rock_index))
    report.check(code == 0 and out == lines_of(s.rock), "orvanta-remote enter %d lists Rock"
                 % rock_index, repr(out) + " " + err)
    code, out, err = remote("back")
    report.check(code == 0 and out == lines_of(root), "orvanta-remote back lists the root",
                 repr(out) + " " + err)
    code, out, err = remote("back")
    report.check(code == 1 and out == "" and "root" in err,
                 "orvanta-remote back on the root fails with a message", "%d %r" % (code, err))
    code, out, err = remote("browse")
    report.check(code == 0 and out == lines_of(root),
                 "and the browser is still on the root", repr(out) + " " + err)
    return True


def remote_playdir(s):
    """orvanta-remote playdir Rock: its answer, and the playlist the status
    of one more command shows."""
    report, adds = s.report, s.adds
    s.mark = len(s.log.events)
    code, out, err = remote("playdir", str(s.rock_index))
    said = "playlist: %d file%s\n" % (len(adds), "" if len(adds) == 1 else "s")
    report.check(code == 0 and out == lines_of(s.root) + said,
                 "orvanta-remote playdir %d lists the root it stays on, and the playlist it made"
                 % s.rock_index, repr(out) + " " + err)
    # The adds come before the answers the remote waited for; the status
    # of one more command shows they reached the playlist.
    s.browser = browser = Browser(report)
    browser.command(e2e.transport_command(0), "a 0 command", 1)
    status = [d for d in browser.client.snapshot() if d.kind == "status"]
    titles = [PureWindowsPath(p).stem for p in adds]  # hostsim's titles
    st = status[-1] if status else None
    report.check(st is not None and st.count == len(titles) and st.titles and
                 st.titles == [titles[(st.window + k) % st.count] for k in range(len(st.titles))],
                 "the playlist holds the folder's files, in order",
                 "%d entries from %d: %s" % (st.count, st.window, st.titles[:3]) if st else "no status")
    return True


def playdir_in_the_host(s):
    """What playdir did in hostsim: stop, clear, one add a file, no play."""
    log, adds = s.log, s.adds
    log.poll()
    host_side = [e for e in log.events[s.mark:]
                 if e.name in ("command", "clear", "copydata", "play", "current")]
    want = ["command id=%d" % e2e.BUTTON_STOP, "clear"] + \
           ["copydata data=100 bytes=%d %s" % (len(p) + 1, p) for p in adds]
    got = []
    for e in host_side:
        if e.name == "command":
            got.append("command id=%s" % e.fields.get("id"))
        elif e.name == "copydata":
            got.append("copydata data=%s bytes=%s %s" % (e.fields.get("data"),
                                                         e.fields.get("bytes"), e.text))
        else:
            got.append(e.name)
    s.report.check(got == want, "playdir: stop, clear, then each file added in order, no play",
                   "; ".join(got))
    return True


# In this order: each begins where the one before left the browser; one
# that cannot go on ends the run.
SCENARIOS = (hostsim_starts_the_plugin, the_clients_folder_datagrams, remote_browse_enter_back,
             remote_playdir, playdir_in_the_host)


def the_tree(report, tmp):
    """The folder tree and what the system lists of it: the state's fields."""
    music = make_tree(tmp)
    root = listed_folders(music)
    rock_dir = music / "Rock"
    rock = [BACK] + listed_folders(rock_dir)
    live = [BACK] + listed_folders(rock_dir / "Live")
    adds = files_to_add(rock_dir)
    report.check(sorted(root) == ["Jazz", "Rock"] and rock == [BACK, "Live"] and live == [BACK]
                 and sorted(adds) == sorted(e2e.winpath(rock_dir / p) for p in ("01.MP3", "Live/x.ogg")),
                 "the system lists the tree as it was made",
                 "root %s, Rock %s, adds %s" % (root, rock, adds))
    return dict(music=music, root=root, rock=rock, live=live, adds=adds,
                rock_index=root.index("Rock"))


def run(report, tmp):
    tree = the_tree(report, tmp)
    value = e2e.winpath(tree["music"]) + "\\"
    r = wine(["reg", "add", KEY, "/v", "RootBrowser", "/t", "REG_SZ", "/d", value, "/f"])
    if not report.check(r.returncode == 0 and reg_value("RootBrowser") == value,
                        "RootBrowser is in the registry before the plugin starts",
                        "%r, reg add: %s" % (reg_value("RootBrowser"), r.stderr.strip())):
        return
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60),
                        "UDP port %d is free for the plugin" % e2e.REMOTE_PORT):
        return
    log = e2e.EventLog(tmp / "hostsim.log")
    host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--no-play", "--log",
                        e2e.winpath(log.path), "--stdin", "--seconds", "150"],
                       tmp / "hostsim.out")
    s = SimpleNamespace(report=report, log=log, host=host, browser=None, mark=0, **tree)
    try:
        if not e2e.run_scenarios(SCENARIOS, s):
            return
    finally:
        if s.browser:
            s.browser.close()
        host.send("quit")
        host.stop()
    report.check(log.wait_for(lambda e: e.name == "exit" and e.int("code") == 0, 5),
                 "hostsim quit cleanly")
    report.check(reg_value("RootBrowser") == value, "Quit wrote RootBrowser back as it was",
                 repr(reg_value("RootBrowser")))


def main():
    return e2e.test_main(e2e.keeping_setting("RootBrowser", lambda report, tmp: run(report, Path(tmp))),
                         (e2e.DLL, e2e.HOSTSIM, REMOTE), "e2e-browse-")


if __name__ == "__main__":
    sys.exit(main())
