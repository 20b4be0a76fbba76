"""The Windows installer under Wine: a player recorded in the prefix's
registry as the player's own installer records it, the setup and its
uninstaller run silently, and what they leave on disk and in the registry."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))

from harness.wine import BUILD, HOSTSIM, ROOT, wine, winpath  # noqa: E402

DIST = ROOT / "dist"
# The player's installer: its uninstaller's quoted path under this key.
PLAYER_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Winamp"
OUR_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanta"
OUR_FOLDER_WIN = "C:\\Program Files\\Orvanta"
# What the installer puts into its folder.
OUR_FILES = {"orvanta-remote.exe", "README.md", "CHANGELOG.md", "LICENSE.txt",
             "LICENSE-soxr-LGPL-2.1.txt", "uninstall.exe"}
PLAYER_WINDOW = BUILD / "tests" / "dist" / "player_window.exe"


def version():
    cache = (BUILD / "CMakeCache.txt").read_text()
    return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", cache, re.M).group(1)


def setup_exe():
    return DIST / ("Orvanta-%s-setup.exe" % version())


def our_folder():
    prefix = Path(os.environ["WINEPREFIX"])
    return prefix / "drive_c" / "Program Files" / "Orvanta"


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def files_below(folder):
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*"))


class FakePlayer:
    """A player's folder (hostsim as its winamp.exe, a Plugins folder
    with an output plugin of its own), recorded in the registry as the
    player's installer records it (record=False: not recorded)."""

    def __init__(self, folder, record=True):
        self.folder = Path(folder)
        self.plugins = self.folder / "Plugins"
        self.plugins.mkdir(parents=True)
        shutil.copy(HOSTSIM, self.folder / "winamp.exe")
        (self.folder / "UninstWA.exe").write_bytes(b"MZ")
        (self.plugins / "out_wave.dll").write_bytes(b"MZ")
        self.recorded = record
        if record:
            wine(["reg", "add", PLAYER_KEY, "/v", "UninstallString", "/d",
                  '"%s\\UninstWA.exe"' % winpath(self.folder), "/f"])

    @property
    def dll(self):
        return self.plugins / "Out_Orvanta.dll"

    def forget(self):
        if self.recorded:
            wine(["reg", "delete", PLAYER_KEY, "/f"])


def run_setup(*args, timeout=60):
    """Runs the setup silently: (exit code, seconds)."""
    start = time.monotonic()
    r = wine([str(setup_exe()), "/S"] + list(args), timeout=timeout)
    return r.returncode, time.monotonic() - start


def run_command_line(tmp, line, timeout=60):
    """Runs a Windows command line as typed in cmd (NSIS's /D= and _?= take
    the rest of the line unquoted, which wine's quoting of one argument with
    blanks would spoil), waiting for it: its exit code."""
    batch = Path(tmp) / "command.bat"
    batch.write_text("@start /wait \"\" %s\r\n@exit /b %%ERRORLEVEL%%\r\n" % line)
    return wine(["cmd", "/c", winpath(batch)], timeout=timeout).returncode


def registry_values(key):
    """{name: text} of a key as reg query shows it, or None when it is absent."""
    r = wine(["reg", "query", key])
    if r.returncode != 0:
        return None
    values = {}
    for line in r.stdout.splitlines():
        m = re.match(r"^\s+(\S+)\s+REG_\w+\s+(.*?)\s*$", line)
        if m:
            values[m.group(1)] = m.group(2)
    return values


def run_uninstaller(*args, timeout=30):
    """Runs our uninstaller silently, as Add/Remove Programs does, and waits
    (bounded) until it has finished: it works from a copy of itself in the
    temporary folder, so its end shows as its Add/Remove entry and its
    folder gone. (the launcher's exit code, whether it finished)."""
    r = wine([OUR_FOLDER_WIN + "\\uninstall.exe", "/S"] + list(args), timeout=timeout)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not our_folder().exists() and registry_values(OUR_KEY) is None:
            return r.returncode, True
        time.sleep(0.2)
    return r.returncode, False


def clean_prefix():
    """No install of ours left in the prefix from an earlier run."""
    if (our_folder() / "uninstall.exe").exists():
        run_uninstaller()
    wine(["reg", "delete", OUR_KEY, "/f"])
    wine(["reg", "delete", PLAYER_KEY, "/f"])
    shutil.rmtree(our_folder(), ignore_errors=True)


def session_display():
    """The X display the Wine session's server runs on (tests/wine/session.sh
    leaves it in display.env), or None."""
    env = BUILD / "test-session" / "display.env"
    if os.environ.get("DISPLAY"):
        return os.environ["DISPLAY"]
    if env.exists():
        m = re.search(r"^export DISPLAY=(\S+)$", env.read_text(), re.M)
        if m:
            return m.group(1)
    return None


def start_player_window(display, seconds=60):
    """player_window.exe (a window of the player's class) on the display,
    once it has made its window: the process, or None."""
    env = dict(os.environ, DISPLAY=display)
    proc = subprocess.Popen(["wine", str(PLAYER_WINDOW), str(seconds)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    line = proc.stdout.readline()
    if b"window" not in line:
        proc.kill()
        proc.wait(10)
        return None
    return proc


def stop_player_window(proc):
    proc.stdin.close()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(10)
