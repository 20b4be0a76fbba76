"""While the player runs (a window of its main window class: player_window
stands for it) the silent setup and the silent uninstaller stop with exit
code 2 and change nothing: the player holds its plugin loaded. Once it has
closed they go through. Needs an X display (the Wine session's)."""
import os
import sys

import installer_util as iu
from harness.report import SKIPPED
from harness.run import test_main
from harness.wine import DLL, HOSTSIM, enter_wine_environment


def run(report, tmp):
    display = iu.session_display()
    iu.clean_prefix()
    player = iu.FakePlayer(os.path.join(tmp, "Program Files", "Winamp"))
    window = None
    try:
        old = b"MZ an older Out_Orvanta.dll"
        player.dll.write_bytes(old)
        window = iu.start_player_window(display)
        if not report.check(window is not None, "a window of the player's class is up"):
            return
        code, _ = iu.run_setup()
        report.check(code == 2, "the silent setup stops while the player runs",
                     "exit code %s" % code)
        report.check(player.dll.read_bytes() == old and not iu.our_folder().exists() and
                     iu.registry_values(iu.OUR_KEY) is None,
                     "nothing was installed while the player runs")
        iu.stop_player_window(window)
        window = None
        code, _ = iu.run_setup()
        report.check(code == 0 and iu.sha256(player.dll) == iu.sha256(DLL),
                     "once the player has closed the setup installs", "exit code %s" % code)

        window = iu.start_player_window(display)
        if not report.check(window is not None, "the player runs again"):
            return
        # In place (_?=), so its own exit code comes back rather than its
        # launcher's.
        code = iu.run_command_line(tmp, '"%s\\uninstall.exe" /S _?=%s'
                                   % (iu.OUR_FOLDER_WIN, iu.OUR_FOLDER_WIN))
        report.check(code == 2 and player.dll.exists() and
                     iu.registry_values(iu.OUR_KEY) is not None,
                     "the silent uninstaller stops while the player runs", "exit code %s" % code)
        iu.stop_player_window(window)
        window = None
        code, finished = iu.run_uninstaller()
        report.check(code == 0 and finished and not player.dll.exists(),
                     "once the player has closed the uninstaller removes the plugin")
    finally:
        if window is not None:
            iu.stop_player_window(window)
        player.forget()
        iu.clean_prefix()


def main():
    enter_wine_environment()
    if iu.session_display() is None:
        print("SKIP: no X display for a window of the player's class")
        return SKIPPED
    return test_main(run, needed=(DLL, HOSTSIM, iu.setup_exe(), iu.PLAYER_WINDOW),
                     prefix="orvanta-dist-")


if __name__ == "__main__":
    sys.exit(main())
