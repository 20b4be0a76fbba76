"""The Windows installer as a user runs it, silently, under Wine: it finds
the player through the registry, puts the plugin where the player loads it
(hostsim, started from the player's folder, plays through it), replaces an
older plugin, takes /D= for a player it cannot find, and its uninstaller
takes back every file and registry entry it added (the settings only when
asked)."""
import os
import subprocess
import sys

import installer_util as iu
from harness.client import listening_client, wait_port_free
from harness.hostsim import EventLog, write_tone_wav
from harness.run import test_main
from harness.wine import DLL, HOSTSIM, wine, winpath
from harness.wire import REMOTE_PORT

SETTINGS_KEY = "HKCU\\Software\\Quillfen\\Orvanta"


def installed(report, player, what):
    """Checks what a silent install left: the plugin, our folder, the Add/Remove entry."""
    report.check(player.dll.exists() and iu.sha256(player.dll) == iu.sha256(DLL),
                 what + ": the plugin in the player's Plugins folder is this build's")
    report.check(set(os.listdir(iu.our_folder())) == iu.OUR_FILES,
                 what + ": the remote, the README and the licences in our folder",
                 ", ".join(sorted(os.listdir(iu.our_folder()))))
    entry = iu.registry_values(iu.OUR_KEY) or {}
    report.check(entry.get("DisplayVersion") == iu.version() and
                 entry.get("UninstallString") == '"%s\\uninstall.exe"' % iu.OUR_FOLDER_WIN and
                 entry.get("PlayerFolder") == winpath(player.folder),
                 what + ": an Add/Remove Programs entry with the version and the uninstaller",
                 str(entry))


def plays_from_player_folder(report, tmp, player):
    """hostsim started from the player's folder loads the installed plugin
    and a client on 127.0.0.1 gets its audio."""
    if not report.check(wait_port_free(REMOTE_PORT, 60), "UDP port %d is free" % REMOTE_PORT):
        return
    wav = os.path.join(tmp, "tone.wav")
    write_tone_wav(wav, 3.0)
    log = EventLog(os.path.join(tmp, "host.log"))
    exe = winpath(player.folder / "winamp.exe")
    with open(os.path.join(tmp, "hostsim.out"), "wb") as out:
        host = subprocess.Popen(["wine", exe, "--plugin", "Plugins\\Out_Orvanta.dll", "--wav",
                                 winpath(wav), "--loop", "--log", winpath(log.path), "--stdin",
                                 "--seconds", "60"], cwd=player.folder, stdin=subprocess.PIPE,
                                stdout=out, stderr=subprocess.STDOUT)
        try:
            opened = log.wait_for(lambda e: e.name == "open" and e.int("result", -1) >= 0, 60,
                                  alive=lambda: host.poll() is None)
            report.check(opened, "the player started from its folder opened the plugin's output")
            client = listening_client(report, "the installed plugin streams to 127.0.0.1") \
                if opened else None
            if client:
                client.close()
        finally:
            host.communicate(b"quit\n", timeout=30)


def uninstalled(report, player, before, what):
    code, finished = iu.run_uninstaller()
    report.check(code == 0 and finished, what + ": the silent uninstaller ran to its end",
                 "exit code %s" % code)
    report.check(iu.files_below(player.folder) == before,
                 what + ": the player's folder holds what it held before the install",
                 ", ".join(sorted(set(iu.files_below(player.folder)) ^ set(before))))
    report.check(not iu.our_folder().exists(), what + ": our folder is gone")
    report.check(iu.registry_values(iu.OUR_KEY) is None, what + ": the Add/Remove entry is gone")


def run(report, tmp):
    iu.clean_prefix()
    player = iu.FakePlayer(os.path.join(tmp, "Program Files", "Winamp"))
    try:
        before = iu.files_below(player.folder)
        wine(["reg", "add", SETTINGS_KEY, "/v", "InstallTest", "/d", "kept", "/f"])
        code, seconds = iu.run_setup()
        report.check(code == 0, "the silent setup finds the recorded player and installs",
                     "exit code %s" % code)
        report.note("setup /S under Wine: %.2f s" % seconds)
        installed(report, player, "fresh install")
        report.check((iu.registry_values(iu.OUR_KEY) or {}).get("FirewallRule") == "0x1",
                     "the default install added the firewall rule for UDP 9883")
        plays_from_player_folder(report, tmp, player)
        uninstalled(report, player, before, "fresh install")
        report.check(iu.registry_values(SETTINGS_KEY) is not None,
                     "the uninstaller keeps the plugin's settings unless asked")

        # An older plugin in place (and its Add/Remove entry): replaced.
        player.dll.write_bytes(b"MZ an older Out_Orvanta.dll")
        wine(["reg", "add", iu.OUR_KEY, "/v", "DisplayVersion", "/d", "0.9.0", "/f"])
        code, _ = iu.run_setup()
        report.check(code == 0 and iu.sha256(player.dll) == iu.sha256(DLL),
                     "an install over an older version replaces the plugin", "exit code %s" % code)
        installed(report, player, "install over an older one")
        code, finished = iu.run_uninstaller("/REMOVESETTINGS")
        report.check(code == 0 and finished and not player.dll.exists(),
                     "the uninstaller removes the plugin it replaced")
        report.check(iu.registry_values(SETTINGS_KEY) is None,
                     "/REMOVESETTINGS removes the plugin's settings key")

        # A player recorded nowhere: /D= names it; without it, setup stops.
        player.forget()
        elsewhere = iu.FakePlayer(os.path.join(tmp, "Other Programs", "Winamp"), record=False)
        code, _ = iu.run_setup()
        report.check(code == 3 and not iu.our_folder().exists() and not elsewhere.dll.exists(),
                     "with no player found and no /D=, the silent setup installs nothing",
                     "exit code %s" % code)
        before = iu.files_below(elsewhere.folder)
        code = iu.run_command_line(tmp, '"%s" /S /NOFIREWALL /D=%s'
                                   % (winpath(iu.setup_exe()), winpath(elsewhere.folder)))
        report.check(code == 0, "/D= installs into the player's folder it names",
                     "exit code %s" % code)
        installed(report, elsewhere, "install with /D=")
        report.check("FirewallRule" not in (iu.registry_values(iu.OUR_KEY) or {}),
                     "/NOFIREWALL leaves the firewall alone (the default install adds its rule)")
        uninstalled(report, elsewhere, before, "install with /D=")
    finally:
        player.forget()
        iu.clean_prefix()


if __name__ == "__main__":
    sys.exit(test_main(run, needed=(DLL, HOSTSIM, iu.setup_exe()), prefix="orvanta-dist-"))
