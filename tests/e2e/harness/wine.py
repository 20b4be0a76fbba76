"""The Wine environment the tests run in (tests/wine-env.sh is its one
definition): the build trees, Windows paths, entering the environment, a
session of the prefix's wineserver, and running a Windows program."""
import os
import subprocess
import sys
from pathlib import Path


ROOT = Path(__file__).resolve().parents[3]
WINE_ENV_SH = ROOT / "tests" / "wine-env.sh"
SLOT_SH = ROOT / "tests" / "slot.sh"


# The build trees come from the environment (tests/wine-env.sh sets them).
BUILD = Path(os.environ.get("ORV_BUILD_WIN32") or ROOT / "build" / "win32")


NATIVE = Path(os.environ.get("ORV_BUILD_NATIVE") or ROOT / "build" / "native")
DLL = BUILD / "Out_Orvanta.dll"
HOSTSIM = BUILD / "hostsim.exe"


def winpath(path):
    """Windows path of a Unix path under Wine's Z: drive."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def enter_wine_environment():
    """Makes sure this script runs in the environment tests/wine-env.sh
    defines (Wine's variables, the build trees) and in a slot of its own
    (tests/slot.sh: a private network namespace where the machine allows
    it, a Wine prefix of its own). Started by CTest it is there already;
    started alone, this process becomes a slot that runs the script again
    inside it. Answers whether the network is private.
    """
    if os.environ.get("ORV_WINE_ENV") != "1":
        sys.stdout.flush()
        script = os.path.abspath(sys.argv[0])
        argv = ["bash", str(SLOT_SH), "--name", Path(script).stem, "--", sys.executable,
                script] + sys.argv[1:]
        os.execvp("bash", argv)
    return bool(os.environ.get("ORV_WINE_NETNS"))


def _wine_env_call(function, timeout):
    """Runs one function of tests/wine-env.sh in this environment."""
    if os.environ.get("ORV_WINE_ENV") != "1":
        raise RuntimeError("not in the Wine environment: call enter_wine_environment() first")
    script = '. "$1" && ' + function
    return subprocess.run(["bash", "-c", script, "wine-env", str(WINE_ENV_SH)],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout, check=False)


class WineSession:
    """Starts and warms the prefix's wineserver (wine_start) and removes the
    plugin's settings key, so that what an earlier test or run left there
    cannot change this test's result (reset=False keeps it); stops that one
    server at the end (wine_stop)."""

    def __init__(self, reset=True):
        self.reset = reset

    def __enter__(self):
        from harness.registry import reset_settings  # it runs Windows programs of ours
        _wine_env_call("wine_start", 400)
        if self.reset and not reset_settings():
            raise RuntimeError("the plugin's settings key cannot be removed")
        return self

    def __exit__(self, *exc):
        _wine_env_call("wine_stop", 60)
        return False


def wine(args, timeout=60):
    """Runs a Windows program of the prefix, its output captured as text."""
    return subprocess.run(["wine"] + args, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, errors="replace", timeout=timeout)
