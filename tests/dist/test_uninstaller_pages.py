"""The uninstaller as a user runs it from Add/Remove Programs, under Wine on
the slot's X display: its confirmation page names our folder, Uninstall
asks whether to remove the plugin's settings (No, the default, keeps their
registry key; Yes removes it), and the plugin, our folder and the
Add/Remove entry go either way; Cancel on the confirmation page, or on
the question to close the running player, removes nothing. setup_pages
works the windows by messages."""
import os
import sys
import time

import installer_pages as ip
import installer_util as iu
from harness.report import SKIPPED
from harness.run import test_main
from harness.wine import DLL, HOSTSIM, enter_wine_environment, wine

SETTINGS_KEY = "HKCU\\Software\\Quillfen\\Orvanta"
CONFIRM = "Uninstall Orvanta %s"
COMPLETE = "Uninstallation Complete"
SETTINGS_QUESTION = "Remove the plugin's settings too?"


def uninstall_title():
    return "Orvanta %s Uninstall" % iu.version()


def install_with_settings(report, player, where):
    code, _ = iu.run_setup()
    wine(["reg", "add", SETTINGS_KEY, "/v", "UninstallTest", "/d", "kept", "/f"])
    return report.check(code == 0 and player.dll.exists() and iu.registry_values(SETTINGS_KEY),
                        "%s: installed silently, the plugin's settings in the registry" % where,
                        "exit code %s" % code)


def start(report, helper, display):
    """The uninstaller as Add/Remove Programs starts it (it goes on from a
    copy of itself in the temporary folder, so its windows are followed by
    their title): the run once its confirmation page shows."""
    run = ip.Run(report, helper, [iu.OUR_FOLDER_WIN + "\\uninstall.exe"], uninstall_title(),
                 display)
    confirm = CONFIRM % iu.version()
    if run.main_window() and run.on_page("confirmation",
                                         lambda w: w.text(ip.HEADER_TITLE) == confirm):
        return run
    run.stop()
    return None


def finished(report, run, seconds=30):
    """The uninstaller's window gone and, after it, our folder and the
    Add/Remove entry (bounded)."""
    closed = run.wait("%s: the window closes" % run.page, lambda: not run.ours(), seconds)
    deadline = time.monotonic() + seconds
    while closed and time.monotonic() < deadline:
        if not iu.our_folder().exists() and iu.registry_values(iu.OUR_KEY) is None:
            return True
        time.sleep(0.2)
    return False


def answer_settings_question(report, helper, display, player, answer):
    """Uninstall, the question answered, Close: whether it ran to its end."""
    run = start(report, helper, display)
    if run is None:
        return False
    try:
        page = run.now()
        run.check(iu.OUR_FOLDER_WIN in " ".join(page.texts("Edit")) and
                  "Uninstall" in page.text(ip.NEXT) and page.enabled(ip.NEXT),
                  "confirmation: names our folder, Uninstall offered", page)
        if not run.click(page, ip.NEXT, "Uninstall"):
            return False
        run.page = "progress"
        box = run.message_box(60)
        if box is None:
            return False
        run.check(SETTINGS_QUESTION in box.texts("Static") and box.default(ip.MESSAGE_NO) and
                  not box.default(ip.MESSAGE_YES),
                  "progress: asks whether to remove the settings, No the default", box)
        if not run.click(box, answer, "Yes" if answer == ip.MESSAGE_YES else "No"):
            return False
        done = run.on_page("progress", lambda w: w.text(ip.HEADER_TITLE) == COMPLETE and
                           w.enabled(ip.NEXT) and "Close" in w.text(ip.NEXT), 60)
        return bool(done) and run.click(done, ip.NEXT, "Close") and finished(report, run)
    finally:
        run.stop()


def questions_answered(report, helper, display, player):
    cases = ((ip.MESSAGE_NO, "No", True), (ip.MESSAGE_YES, "Yes", False))
    for answer, name, kept in cases:
        where = "settings question answered %s" % name
        if not install_with_settings(report, player, where):
            return
        ended = answer_settings_question(report, helper, display, player, answer)
        report.check(ended and not player.dll.exists(),
                     "%s: the plugin, our folder and the Add/Remove entry are gone" % where)
        settings = iu.registry_values(SETTINGS_KEY)
        report.check((settings is not None) == kept,
                     "%s: the settings key is %s" % (where, "kept" if kept else "removed"),
                     str(settings))


def cancel_removes_nothing(report, helper, display, player):
    where = "Cancel on the confirmation page"
    if not install_with_settings(report, player, where):
        return
    run = start(report, helper, display)
    if run is None:
        return
    try:
        closed = run.click(run.now(), ip.CANCEL, "Cancel") and run.wait(
            "%s: the window closes" % where, lambda: not run.ours(), 20)
    finally:
        run.stop()
    report.check(closed, "%s: Cancel ends the uninstaller" % where)
    still_installed(report, player, where)


def still_installed(report, player, where):
    entry = iu.registry_values(iu.OUR_KEY) or {}
    report.check(player.dll.exists() and set(os.listdir(iu.our_folder())) == iu.OUR_FILES and
                 entry.get("DisplayVersion") == iu.version() and
                 iu.registry_values(SETTINGS_KEY) is not None,
                 "%s: the plugin, our files, the Add/Remove entry and the settings stay" % where,
                 str(entry))


def player_running(report, helper, display, player):
    """Uninstall while the player runs: it asks to close it; Cancel
    removes nothing."""
    where = "Uninstall while the player runs"
    if not install_with_settings(report, player, where):
        return
    window = iu.start_player_window(display)
    if not report.check(window is not None, "a window of the player's class is up"):
        return
    run = None
    try:
        run = start(report, helper, display)
        if run is None or not run.click(run.now(), ip.NEXT, "Uninstall"):
            return
        run.page = "progress"
        box = run.player_question(where)
        closed = box and run.click(box, ip.CANCEL, "Cancel") and run.wait(
            "%s: the window closes after Cancel" % where, lambda: not run.ours(), 20)
        report.check(closed, "%s: Cancel ends the uninstaller" % where)
    finally:
        if run is not None:
            run.stop()
        iu.stop_player_window(window)
    still_installed(report, player, where)


def run_pages(report, tmp):
    display = iu.session_display()
    iu.clean_prefix()
    player = iu.FakePlayer(os.path.join(tmp, "Program Files", "Winamp"))
    helper = ip.Helper(display)
    try:
        cancel_removes_nothing(report, helper, display, player)
        player_running(report, helper, display, player)
        questions_answered(report, helper, display, player)
    finally:
        helper.close()
        player.forget()
        iu.clean_prefix()
        wine(["reg", "delete", SETTINGS_KEY, "/f"])


def main():
    enter_wine_environment()
    if iu.session_display() is None:
        print("SKIP: no X display for the uninstaller's windows (%s)"
              % os.environ.get("ORV_NO_DISPLAY", "no DISPLAY"))
        return SKIPPED
    return test_main(run_pages, needed=(DLL, HOSTSIM, iu.setup_exe(), ip.SETUP_PAGES),
                     prefix="orvanta-dist-")


if __name__ == "__main__":
    sys.exit(main())
