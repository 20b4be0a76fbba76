"""The setup as a user clicks through it under Wine, on the slot's X display:
the components page (the plugin ticked and fixed, the firewall rule a
choice), the folder page showing the player's folder the setup found (or
the one the user types, where the plugin then lands; a folder without the
player cannot be chosen), the progress page to its Close. The install is
the silent one's, file for file and value for value; Cancel on a page, once
confirmed, installs nothing; while the player runs the setup asks to
close it first. setup_pages works the windows by messages."""
import os
import sys
from pathlib import Path

import installer_pages as ip
import installer_util as iu
from harness.report import SKIPPED
from harness.run import test_main
from harness.wine import DLL, HOSTSIM, enter_wine_environment, winpath

# The header titles of the pages (Modern UI's English texts).
COMPONENTS = "Choose Components"
FOLDER = "Choose Install Location"
COMPLETE = "Installation Complete"
# State images of the components tree: ticked, ticked and fixed, not ticked.
TICKED, TICKED_FIXED, UNTICKED = 2, 5, 1
QUIT_QUESTION = "Are you sure you want to quit Orvanta %s Setup?"


def setup_title():
    return "Orvanta %s Setup" % iu.version()


def install_state(player):
    """What an install leaves: the files below the player's folder and
    below ours with their hashes, and the Add/Remove entry's values."""
    def hashes(folder):
        return {name: iu.sha256(Path(folder) / name) for name in iu.files_below(folder)
                if (Path(folder) / name).is_file()} if Path(folder).exists() else {}
    return {"player's folder": hashes(player.folder), "our folder": hashes(iu.our_folder()),
            "Add/Remove entry": iu.registry_values(iu.OUR_KEY)}


def differences(one, other):
    return "; ".join("%s: %s / %s" % (k, one[k], other[k]) for k in one if one[k] != other[k])


def nothing_installed(report, player, before, what):
    report.check(iu.files_below(player.folder) == before and not iu.our_folder().exists() and
                 iu.registry_values(iu.OUR_KEY) is None,
                 what + ": nothing installed, no Add/Remove entry",
                 "player's folder: %s" % ", ".join(iu.files_below(player.folder)))


def start(report, helper, display):
    run = ip.Run(report, helper, [str(iu.setup_exe())], setup_title(), display)
    if run.main_window() is None:
        run.stop()
        return None
    return run


def components_page(run):
    return run.on_page("components", lambda w: w.text(ip.HEADER_TITLE) == COMPONENTS and
                       len(w.tree) == 2)


def folder_page(run):
    return run.on_page("folder", lambda w: w.text(ip.HEADER_TITLE) == FOLDER and
                       w.control(ip.FOLDER_EDIT) is not None)


def to_folder_page(run):
    return components_page(run) and run.click(run.now(), ip.NEXT, "Next") and folder_page(run)


def install_and_close(report, run):
    """Install on the folder page, the progress page to its end, Close: the
    setup's exit code."""
    if not run.click(run.now(), ip.NEXT, "Install"):
        return None
    done = run.on_page("progress", lambda w: w.text(ip.HEADER_TITLE) == COMPLETE and
                       w.enabled(ip.NEXT) and "Close" in w.text(ip.NEXT), 90)
    if not done:
        return None
    run.check(not done.enabled(ip.BACK), "the finished progress page offers no way back", done)
    return run.exit_code() if run.click(done, ip.NEXT, "Close") else None


def check_components(report, run, untick_firewall):
    """The plugin ticked for good, the firewall rule ticked; the rule
    unticked when asked. Keys reach the tree in order, so once the second
    toggle shows, the first (the fixed item) has been handled too."""
    page = components_page(run)
    if not page:
        return False
    run.check(page.tree[0]["text"] == "Orvanta (required)" and
              page.tree[1]["text"].startswith("Firewall rule") and
              [i["image"] for i in page.tree] == [TICKED_FIXED, TICKED],
              "components: the plugin ticked and fixed, the firewall rule ticked", page)
    if not untick_firewall:
        return True
    unticked = run.toggle(0) and run.toggle(1) and run.wait(
        "components: the space bar unticks the firewall rule",
        lambda: [i["image"] for i in run.now().tree][1:] == [UNTICKED], 10)
    return unticked and run.check(run.now().tree[0]["image"] == TICKED_FIXED,
                                  "components: the plugin stays ticked (it is required)", run.now())


def found_folder_installs_as_silent(report, helper, display, player, silent):
    """Next, Install and Close on the pages as they come: the same install
    as the silent setup's."""
    run = start(report, helper, display)
    if run is None:
        return
    try:
        if not check_components(report, run, untick_firewall=False):
            return
        run.click(run.now(), ip.NEXT, "Next")
        page = folder_page(run)
        if not page:
            return
        run.check(page.text(ip.FOLDER_EDIT) == winpath(player.folder) and page.enabled(ip.NEXT),
                  "folder page: shows the player's folder the setup found, Install offered", page)
        code = install_and_close(report, run)
        report.check(code == 0, "the setup clicked through ends with exit code 0",
                     "exit code %s" % code)
        state = install_state(player)
        report.check(state == silent, "the install clicked through is the silent setup's "
                     "(files, hashes, Add/Remove entry)", differences(state, silent))
    finally:
        run.stop()


def typed_folder_installs_there(report, helper, display, tmp, found):
    """The user unticks the firewall rule, types a folder without the
    player (Install is then withdrawn), then another player's folder: the
    plugin lands there, none in the folder the setup found."""
    other = iu.FakePlayer(os.path.join(tmp, "Other Programs", "Winamp"), record=False)
    no_player = Path(tmp) / "No Player"
    no_player.mkdir()
    run = start(report, helper, display)
    if run is None:
        return
    try:
        if not check_components(report, run, untick_firewall=True):
            return
        run.click(run.now(), ip.NEXT, "Next")
        if not folder_page(run) or not run.type(ip.FOLDER_EDIT, winpath(no_player)):
            return
        report.check(run.wait("folder page: a folder without winamp.exe withdraws Install",
                              lambda: not run.now().enabled(ip.NEXT), 10),
                     "folder page: a folder without winamp.exe cannot be chosen")
        if not run.type(ip.FOLDER_EDIT, winpath(other.folder)):
            return
        report.check(run.wait("folder page: a player's folder offers Install",
                              lambda: run.now().enabled(ip.NEXT), 10),
                     "folder page: the typed player's folder can be chosen")
        code = install_and_close(report, run)
    finally:
        run.stop()
    entry = iu.registry_values(iu.OUR_KEY) or {}
    report.check(code == 0 and other.dll.exists() and iu.sha256(other.dll) == iu.sha256(DLL) and
                 not found.dll.exists() and not any(no_player.iterdir()),
                 "the plugin lands in the typed folder's Plugins, nowhere else",
                 "exit code %s" % code)
    report.check(entry.get("PlayerFolder") == winpath(other.folder) and
                 "FirewallRule" not in entry,
                 "the Add/Remove entry names the typed folder, no firewall rule", str(entry))
    code, finished = iu.run_uninstaller()
    report.check(code == 0 and finished and not other.dll.exists(),
                 "the uninstaller takes the plugin from the typed folder")


def quit_confirmed(report, run, where):
    """Cancel, No (the page stays), Cancel, Yes: the setup's exit code."""
    for answer, still_there in ((ip.MESSAGE_NO, True), (ip.MESSAGE_YES, False)):
        if not run.click(run.now(), ip.CANCEL, "Cancel"):
            return None
        box = run.message_box()
        if box is None:
            return None
        run.check(QUIT_QUESTION % iu.version() in box.texts("Static"),
                  "%s: Cancel asks whether to quit" % where, box)
        if not run.click(box, answer, "Yes" if answer == ip.MESSAGE_YES else "No"):
            return None
        if still_there:
            stays = run.wait("%s: after No the page is still there" % where,
                             lambda: not run.find_message_box() and run.now().alive, 10)
            if not stays:
                return None
    return run.exit_code()


def cancel_installs_nothing(report, helper, display, tmp, player):
    """Cancel on each page, the player found and not."""
    before = iu.files_below(player.folder)
    cases = (("components page", components_page, True),
             ("folder page", to_folder_page, True),
             ("folder page, no player found", to_folder_page, False))
    for where, reach, recorded in cases:
        if not recorded:
            player.forget()
        run = start(report, helper, display)
        if run is None:
            return
        try:
            page = reach(run)
            if not page:
                continue
            if not recorded:
                run.check(page.text(ip.FOLDER_EDIT) == "" and not page.enabled(ip.NEXT),
                          "%s: the folder box empty, Install withdrawn" % where, page)
            code = quit_confirmed(report, run, where)
            report.check(code == 1, "%s: the setup quits with exit code 1" % where,
                         "exit code %s" % code)
        finally:
            run.stop()
        nothing_installed(report, player, before, "Cancel on the " + where)


def player_running(report, helper, display, player):
    """Before its pages, while the player runs: Retry asks again while it
    still runs, Cancel quits (exit code 2) having installed nothing; once
    it has closed, Retry goes on to the pages."""
    before = iu.files_below(player.folder)
    window = iu.start_player_window(display)
    if not report.check(window is not None, "a window of the player's class is up"):
        return
    try:
        run = ip.Run(report, helper, [str(iu.setup_exe())], setup_title(), display)
        run.page = "before the pages, the player running"
        box = run.player_question("player running")
        box = box and run.click(box, ip.MESSAGE_RETRY, "Retry") and run.player_question(
            "Retry while the player runs")
        code = run.exit_code() if box and run.click(box, ip.CANCEL, "Cancel") else None
        report.check(code == 2, "player running: Cancel quits with exit code 2",
                     "exit code %s" % code)
        nothing_installed(report, player, before, "Cancel while the player runs")
        run = ip.Run(report, helper, [str(iu.setup_exe())], setup_title(), display)
        run.page = "before the pages, the player closed"
        box = run.player_question("player closed after the question")
        iu.stop_player_window(window)
        window = None
        if box and run.click(box, ip.MESSAGE_RETRY, "Retry") and run.main_window() and \
                components_page(run):
            code = quit_confirmed(report, run, "components page after Retry")
            report.check(code == 1, "player closed: Retry goes on to the pages",
                         "exit code after Cancel there %s" % code)
    finally:
        run.stop()
        if window is not None:
            iu.stop_player_window(window)


def run_pages(report, tmp):
    display = iu.session_display()
    iu.clean_prefix()
    player = iu.FakePlayer(os.path.join(tmp, "Program Files", "Winamp"))
    helper = ip.Helper(display)
    try:
        code, _ = iu.run_setup()
        silent = install_state(player)
        report.check(code == 0 and silent["Add/Remove entry"],
                     "the silent setup installs (the install to compare with)",
                     "exit code %s" % code)
        code, finished = iu.run_uninstaller()
        if not report.check(code == 0 and finished, "the silent uninstaller ran to its end"):
            return
        found_folder_installs_as_silent(report, helper, display, player, silent)
        code, finished = iu.run_uninstaller()
        report.check(code == 0 and finished, "the uninstaller takes the install clicked through")
        typed_folder_installs_there(report, helper, display, tmp, player)
        player_running(report, helper, display, player)
        cancel_installs_nothing(report, helper, display, tmp, player)
    finally:
        helper.close()
        player.forget()
        iu.clean_prefix()


def main():
    enter_wine_environment()
    if iu.session_display() is None:
        print("SKIP: no X display for the setup's windows (%s)"
              % os.environ.get("ORV_NO_DISPLAY", "no DISPLAY"))
        return SKIPPED
    return test_main(run_pages, needed=(DLL, HOSTSIM, iu.setup_exe(), ip.SETUP_PAGES),
                     prefix="orvanta-dist-")


if __name__ == "__main__":
    sys.exit(main())
