"""The world of the tests of orvanta-remote's clients side by side and of
the player's state as it tells it: hostsim playing three long entries
through the real plugin under Wine on 127.0.0.1, with a browser root of two
folders, and orvanta-remote run as a user runs it. Every wait is bounded;
hostsim and every client are stopped here."""
import os
import re
import subprocess
import time

import e2e_util as e2e

REMOTE = e2e.NATIVE / "client/orvanta-remote"
TITLES = ("Track One", "Track Two", "Track Three")


def remote(*args, timeout=30):
    return subprocess.run([str(REMOTE)] + list(args), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)


def text(b):
    return b.decode("latin-1", "replace")


class Listen:
    """orvanta-remote listen in the background, its transcript in a file."""

    def __init__(self, tmp, name, *args):
        self.path = os.path.join(tmp, name + ".txt")
        self.file = open(self.path, "wb")
        self.proc = subprocess.Popen([str(REMOTE)] + list(args), stdin=subprocess.DEVNULL,
                                     stdout=self.file, stderr=subprocess.STDOUT)

    def says(self, pattern, timeout, count=1):
        """Whether the transcript shows pattern (count times) within timeout seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(self.path, "rb") as f:
                if len(re.findall(pattern, f.read().decode("latin-1"), re.M)) >= count:
                    return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.05)
        return False

    def finish(self, timeout=30):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait(10)
        self.file.close()
        return code, open(self.path, "rb").read().decode("latin-1")


def with_playing_plugin(body):
    """run(report, tmp) for test_main: body(report, tmp, log) while hostsim
    plays TITLES (each 120 s of a sweep) through the plugin, its browser
    root Music holding Jazz and Rock."""
    def run(report, tmp):
        src = os.path.join(tmp, "long.wav")
        subprocess.run(["sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", src, "synth",
                        "120", "sine", "200-3000", "vol", "0.6"], check=True)
        playlist = os.path.join(tmp, "playlist.txt")
        with open(playlist, "w", encoding="latin-1") as f:
            for title in TITLES:
                f.write("120\t%s\t%s\n" % (title, e2e.winpath(src)))
        # A browser root of two folders, so that the folder datagrams hold names.
        music = os.path.join(tmp, "Music")
        for name in ("Jazz", "Rock"):
            os.makedirs(os.path.join(music, name))
        r = e2e.wine(["reg", "add", e2e.SETTINGS_KEY, "/v", "RootBrowser", "/t", "REG_SZ", "/d",
                      e2e.winpath(music) + "\\", "/f"])
        if not report.check(r.returncode == 0, "RootBrowser set before the plugin starts",
                            r.stderr.strip()):
            return
        if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60),
                            "UDP port %d is free" % e2e.REMOTE_PORT):
            return
        log, host = e2e.hostsim_playing(tmp, playlist, 240)
        try:
            if not e2e.stream_opened(report, log, host):
                return
            body(report, tmp, log)
        finally:
            host.send("quit")
            host.stop()
    return e2e.keeping_setting("RootBrowser", run)


def main(body, prefix):
    return e2e.test_main(with_playing_plugin(body), (e2e.DLL, e2e.HOSTSIM, REMOTE), prefix)
