"""Where the silent setup looks for the player, case by case: the
uninstaller path the player's installer recorded (for the user or for the
machine; the user's first), then Program Files\\Winamp; a record whose
folder holds no winamp.exe is passed over."""
import os
import shutil
import sys

import installer_util as iu
from harness.run import test_main
from harness.wine import DLL, HOSTSIM, wine, winpath

USER_KEY = iu.PLAYER_KEY.replace("HKLM\\", "HKCU\\", 1)


def record(key, folder):
    wine(["reg", "add", key, "/v", "UninstallString", "/d",
          '"%s\\UninstWA.exe"' % winpath(folder), "/f"])


def program_files_player():
    return iu.FakePlayer(iu.our_folder().parent / "Winamp", record=False)


def case(report, tmp, name, arrange, expected_index):
    """arrange(players) records some of the players (made in tmp); the setup
    must install into players[expected_index] and nowhere else."""
    base = os.path.join(tmp, name.replace(" ", "-"))
    players = [iu.FakePlayer(os.path.join(base, "A"), record=False),
               iu.FakePlayer(os.path.join(base, "B"), record=False)]
    try:
        players += arrange(players)
        code, _ = iu.run_setup("/NOFIREWALL")
        got = [p.dll.exists() for p in players]
        want = [i == expected_index for i in range(len(players))]
        report.check(code == 0 and got == want, name, "exit code %s, installed: %s" % (code, got))
    finally:
        iu.clean_prefix()
        wine(["reg", "delete", USER_KEY, "/f"])
        for p in players:
            shutil.rmtree(p.folder, ignore_errors=True)


def machine_record(players):
    record(iu.PLAYER_KEY, players[0].folder)
    return []


def user_record(players):
    record(USER_KEY, players[1].folder)
    return []


def both_records(players):
    return machine_record(players) + user_record(players)


def no_record(players):
    return [program_files_player()]


def record_without_player(players):
    os.remove(players[0].folder / "winamp.exe")
    return machine_record(players) + no_record(players)


CASES = [
    ("the machine's record", machine_record, 0),
    ("the user's record", user_record, 1),
    ("the user's record before the machine's", both_records, 1),
    ("no record: Program Files\\Winamp", no_record, 2),
    ("a record without winamp.exe: Program Files\\Winamp", record_without_player, 2),
]


def run(report, tmp):
    iu.clean_prefix()
    wine(["reg", "delete", USER_KEY, "/f"])
    for name, arrange, expected in CASES:
        case(report, tmp, name, arrange, expected)


if __name__ == "__main__":
    sys.exit(test_main(run, needed=(DLL, HOSTSIM, iu.setup_exe()), prefix="orvanta-dist-"))
