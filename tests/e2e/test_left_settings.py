#!/usr/bin/env python3
"""A prefix left with other settings by an earlier test or run changes no
test's result: with RootBrowser on a folder named Café that holds another
(whose name outside ASCII reaches the client in the folder datagrams and
the remote's transcript), DownMono on and a pass-through that does not exist written
into the plugin's settings key, a test run as the suite runs it still
passes: test_formats_e2e.py's checks (which read the remote's transcript and
compare the stereo stream, which DownMono would ruin) on its reference
track, one short track, in a Wine session of the harness; and the key is
left without them."""
import sys
import tempfile
import traceback
from pathlib import Path

import e2e_util as e2e
import test_formats_e2e as formats


def leave_settings(report, folder):
    """Writes the settings an earlier run might leave; True when they read back."""
    values = {"RootBrowser": e2e.winpath(folder) + "\\",
              "PassThru": "C:\\nowhere\\out_missing.dll"}
    for name, value in values.items():
        e2e.wine(["reg", "add", e2e.SETTINGS_KEY, "/v", name, "/t", "REG_SZ", "/d", value, "/f"])
    # DownMono as the plugin stores it, a DWORD.
    e2e.wine(["reg", "add", e2e.SETTINGS_KEY, "/v", "DownMono", "/t", "REG_DWORD", "/d", "1", "/f"])
    # reg prints in the console's code page: the é is compared as any letter
    # outside ASCII.
    def plain(text):
        return text.encode("ascii", "replace") if text else text
    read = {name: e2e.settings_value(name) for name in values}
    read["DownMono"] = e2e.settings_dword("DownMono")
    same = all(plain(read[name]) == plain(value) for name, value in values.items()) and \
        read["DownMono"] == 1
    return report.check(same, "the left settings are in the prefix's registry", str(read))


def main():
    e2e.end_on_sigterm()
    e2e.enter_wine_environment()
    report = e2e.Report()
    with tempfile.TemporaryDirectory(prefix="orvanta-left-") as tmp:
        # A root named Café holding a folder named Café: the root's entries
        # are what the folder datagrams list.
        cafe = Path(tmp) / "Café"
        (cafe / "Café").mkdir(parents=True)
        (cafe / "Café" / "track.mp3").write_bytes(b"")
        try:
            with e2e.WineSession(reset=False):
                if not leave_settings(report, cafe):
                    return report.finish()
            # The other test's checks as the suite runs them, in this prefix.
            try:
                rc = e2e.run_in_wine("orvanta-left-formats-", formats.run, [formats.REFERENCE],
                                     False)
                report.check(rc == 0, "test_formats_e2e.py's checks pass after them "
                             "(its reference track)", "exit %d" % rc)
            except Exception:  # noqa: BLE001 -- a traceback is this check's failure
                report.check(False, "test_formats_e2e.py's checks run to their end",
                             traceback.format_exc())
            with e2e.WineSession(reset=False):
                report.check(e2e.settings_value("RootBrowser") != e2e.winpath(cafe) + "\\",
                             "the left RootBrowser is gone from the key afterwards")
        finally:
            with e2e.WineSession():
                pass  # the key removed: the next test finds none either
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
