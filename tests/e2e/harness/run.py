"""A test's main: the Wine environment, the programs it needs, a temporary
folder and a Wine session whose plugin settings start from nothing."""
import os
import subprocess
import tempfile

from harness.report import Report, end_on_sigterm
from harness.wine import DLL, HOSTSIM, WineSession, enter_wine_environment


def test_main(run, needed=None, prefix="orvanta-e2e-"):
    """A test's main: the Wine environment, the programs it needs, and
    run(report, tmp) in a temporary folder of its own and a Wine session
    (E2E_KEEP=DIR keeps the folder's logs and files there). Answers the exit
    code."""
    end_on_sigterm()
    enter_wine_environment()
    return run_in_wine(prefix, run, needed=needed)


def run_in_wine(prefix, run, *args, needed=None):
    """The body of a test's main, in the Wine environment already entered:
    run(report, tmp, *args) once the programs it needs (default: the DLL and
    hostsim) are there, in a temporary folder and a Wine session; E2E_KEEP=DIR
    keeps the folder's logs and files there. Answers the exit code."""
    report = Report()
    missing = [str(p) for p in (needed or (DLL, HOSTSIM)) if not p.exists()]
    if missing:
        report.check(False, "built programs present", ", ".join(missing))
        return report.finish()
    keep = os.environ.get("E2E_KEEP")
    with tempfile.TemporaryDirectory(prefix=prefix) as tmp:
        try:
            with WineSession():
                run(report, tmp, *args)
        finally:
            if keep:
                subprocess.run(["cp", "-r", tmp + "/.", keep], check=False)
    return report.finish()


def run_scenarios(scenarios, state):
    """Runs each scenario(state) in order, each beginning where the one
    before left the player and the clients: one that answers False (it
    cannot go on) ends the run. Whether they all ran."""
    return all(scenario(state) for scenario in scenarios)
