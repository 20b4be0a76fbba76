#!/usr/bin/env python3
"""./run bench browser: the real DLL's folder browser on a large library,
under Wine (bench/browser.sh sets up Wine and runs this), beside find(1) on
the same folders.

  1. Init with RootBrowser at a tree of ARTISTS x ALBUMS album folders
     (TRACKS empty *.mp3 files in each), and with an empty root: Init reads
     no folder, so the two should be alike (goal: under 50 ms).
  2. Entering a folder of ENTRIES subfolders, the first time (each round in
     an Init of its own): from the enter command to the folder datagram
     that shows it (goal: under 200 ms), and the heap it then holds per
     folder listed, and less the average length of a folder's name (an
     entry keeps its name, not its path) (goal: under 200 bytes).
  3. Playing one folder of FILES small *.mp3 files: from the play command
     to the last WM_COPYDATA, against `find FOLDER -type f | wc -l`.

Every figure is the median of ROUNDS timed runs, after one untimed run
(warm caches for both sides). The DLL's side is timed inside the PE32
program with QueryPerformanceCounter, which Wine reads from the monotonic
clock; find's side here with time.perf_counter, a monotonic clock too, around
the whole pipeline (so find's figures include starting sh, find and wc).

Beside them, the same walks without the DLL (folder_walk_bench_win32):
FindFirstFileA as the plugin calls it, FindFirstFileExA with its fast
options, and NtOpenFile/NtQueryDirectoryFile relative to the parent: what
Wine's enumeration costs whatever the caller.

Environment: ORV_BENCH_ROUNDS (5), ORV_BENCH_WALK_ROUNDS (3), ORV_BENCH_ARTISTS
(1000), ORV_BENCH_ALBUMS (20), ORV_BENCH_TRACKS (10), ORV_BENCH_ENTRIES (2000),
ORV_BENCH_FILES (20000), ORV_BENCH_PROFILE (1:
one more Init and play with the DLL's imports counted and timed; 0: none),
ORV_BUILD_WIN32 (build/win32). The library lives in /dev/shm (else /tmp) and
is removed at the end.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness.wine import winpath  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIN32 = os.environ.get("ORV_BUILD_WIN32", "build/win32")
if not os.path.isabs(WIN32):
    WIN32 = os.path.join(ROOT, WIN32)
EXE = os.path.join(WIN32, "bench", "win32", "browser_bench_win32.exe")
WALK_EXE = os.path.join(WIN32, "bench", "win32", "folder_walk_bench_win32.exe")
DLL = os.path.join(WIN32, "Out_Orvanta.dll")


def env_int(name, default, low, high):
    value = int(os.environ.get(name, default))
    if not low <= value <= high:
        sys.exit(f"browser bench: {name}={value} is outside {low}..{high}")
    return value


ROUNDS = env_int("ORV_BENCH_ROUNDS", 5, 1, 100)
ARTISTS = env_int("ORV_BENCH_ARTISTS", 1000, 1, 100000)
ALBUMS = env_int("ORV_BENCH_ALBUMS", 20, 0, 1000)
TRACKS = env_int("ORV_BENCH_TRACKS", 10, 0, 1000)
FILES = env_int("ORV_BENCH_FILES", 20000, 1, 1000000)
ENTRIES = env_int("ORV_BENCH_ENTRIES", 2000, 1, 100000)
ENTER_FOLDER = "Box of Everything"
WALK_ROUNDS = env_int("ORV_BENCH_WALK_ROUNDS", 3, 1, 100)
PROFILE = env_int("ORV_BENCH_PROFILE", 1, 0, 1) == 1
PLAY_FOLDER = "Various Artists - Everything"
WINE_TIMEOUT_S = 1800  # a bound on one program run, far above any figure seen


def win_path(path, folder=False):
    """The e2e harness's Windows path of a Unix path, a folder's with its backslash."""
    return winpath(path) + ("\\" if folder else "")


def make_library(base):
    tree = os.path.join(base, "tree")
    for a in range(1, ARTISTS + 1):
        artist = os.path.join(tree, f"Artist {a:04d}")
        os.makedirs(artist)
        for b in range(1, ALBUMS + 1):
            album = os.path.join(artist, f"{1960 + b} - Album {b:02d} of Artist {a:04d}")
            os.mkdir(album)
            for t in range(1, TRACKS + 1):
                open(os.path.join(album, f"{t:02d} - Track {t:02d}.mp3"), "wb").close()
    empty = os.path.join(base, "empty")
    os.mkdir(empty)
    play = os.path.join(base, "play")
    folder = os.path.join(play, PLAY_FOLDER)
    os.makedirs(folder)
    payload = b"\xff\xfb\x90\x00" + bytes(124)  # 128 bytes: an MPEG frame header and zeros
    for f in range(1, FILES + 1):
        with open(os.path.join(folder, f"{f:05d} Artist {f % 997:03d} - Title {f:05d}.mp3"),
                  "wb") as out:
            out.write(payload)
    enter = os.path.join(base, "enter")
    box = os.path.join(enter, ENTER_FOLDER)
    os.makedirs(box)
    for e in range(1, ENTRIES + 1):
        os.mkdir(os.path.join(box, f"{1960 + e % 60} - Album {e:05d} of Artist {e % 997:03d}"))
    return tree, empty, play, folder, enter, box


def print_walk(root):
    w, _ = run_wine_raw(win_path(root, True), str(WALK_ROUNDS), exe=WALK_EXE)
    print(f"  the walk alone, without the DLL (median of {WALK_ROUNDS}):")
    for line in w:
        _, way, _, folders, _, ms = line
        print(f"    {way:<20}{float(ms):9.1f} ms   ({folders} folders)")


def run_wine_raw(*args, exe=EXE):
    cmd = ["wine", exe, *args]
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       timeout=WINE_TIMEOUT_S)
    if p.returncode != 0:
        sys.stderr.write(p.stderr)
        sys.exit(f"browser bench: {os.path.basename(exe)} {args[0]} run failed ({p.returncode})")
    return [line.split() for line in p.stdout.replace("\r", "").splitlines() if line.strip()], p


def run_wine(*args):
    """The program's "key value..." lines as a dict, and its profile rows."""
    lines, _ = run_wine_raw(*args)
    values = {words[0]: words[1:] for words in lines if words[0] != "profile"}
    profile = [words[1:] for words in lines if words[0] == "profile"]
    return values, profile


def find_count(path, kind):
    """Median seconds of `find PATH -type KIND | wc -l` and its count."""
    cmd = ["sh", "-c", f'find "$1" -type {kind} | wc -l', "sh", path]
    subprocess.run(cmd, capture_output=True, check=True)  # warm
    times, count = [], None
    for _ in range(ROUNDS):
        t0 = time.perf_counter()
        p = subprocess.run(cmd, capture_output=True, check=True, text=True)
        times.append(time.perf_counter() - t0)
        count = int(p.stdout.strip())
    return statistics.median(times) * 1000, times, count


def print_profile(title, rows, total_ms):
    if not rows:
        return
    print(f"  profile of one more {title} ({total_ms:.1f} ms with the counting hooks):")
    print(f"    {'call':<26}{'calls':>9}{'ms':>11}{'us/call':>10}{'share':>8}")
    for r in rows:
        name, calls, ms, us = r[0], int(r[2]), float(r[4]), float(r[6])
        share = 100 * ms / total_ms if total_ms > 0 else 0
        extra = f"  ({int(r[8])} bytes asked)" if name in ("malloc", "realloc") else ""
        print(f"    {name:<26}{calls:>9}{ms:>11.1f}{us:>10.2f}{share:>7.1f}%{extra}")


def fmt_list(values):
    return " ".join(f"{float(v):.1f}" for v in values)


def main():
    for path in (EXE, DLL):
        if not os.path.exists(path):
            sys.exit(f"browser bench: {path} is not built")
    shm = "/dev/shm"
    parent = shm if os.path.isdir(shm) and os.access(shm, os.W_OK) else tempfile.gettempdir()
    base = tempfile.mkdtemp(prefix="orvanta-browser.", dir=parent)

    def cleanup(*_):
        shutil.rmtree(base, ignore_errors=True)
        if _:
            sys.exit(1)

    signal.signal(signal.SIGTERM, cleanup)
    signal.signal(signal.SIGINT, cleanup)
    try:
        t0 = time.perf_counter()
        tree, empty, play, folder, enter, box = make_library(base)
        made = time.perf_counter() - t0
        folders = ARTISTS * (1 + ALBUMS)
        print(f"library in {base} ({made:.1f} s to make): {ARTISTS} artists x {ALBUMS} albums "
              f"= {folders} folders, {TRACKS} empty *.mp3 in each album "
              f"({ARTISTS * ALBUMS * TRACKS} files); a folder of {FILES} files of 128 bytes")
        print(f"rounds: {ROUNDS} timed after one untimed, medians shown")
        dll = win_path(DLL)
        extra = ["--profile"] if PROFILE else []

        # 1. Init
        e, _ = run_wine("init", dll, win_path(empty, True), str(ROUNDS))
        t, tree_profile = run_wine("init", dll, win_path(tree, True), str(ROUNDS), *extra)
        init_tree = float(t["init_median_ms"][0])
        init_empty = float(e["init_median_ms"][0])
        print()
        print("1. Init with the library's root stored (no folder is read)")
        print(f"  Init, library root:     {init_tree:9.2f} ms   (rounds: {fmt_list(t['init_ms'])}; "
              f"untimed first {float(t['warm_ms'][0]):.1f})   (goal: under 50)")
        print(f"  Init, empty root:       {init_empty:9.2f} ms   (rounds: {fmt_list(e['init_ms'])})")
        print_profile("Init with the library's root", tree_profile,
                      float(t.get("profile_total_ms", ["0"])[0]))

        # 2. entering a large folder
        n, _ = run_wine("enter", dll, win_path(enter, True), ENTER_FOLDER, str(ENTRIES),
                        str(ROUNDS))
        enter_ms = float(n["enter_median_ms"][0])
        names = os.listdir(box)
        avg_path = sum(len(win_path(os.path.join(box, x), True)) for x in names) / len(names)
        avg_name = sum(len(x) for x in names) / len(names)
        per = float(n["enter_heap_bytes"][0]) / ENTRIES
        print()
        print(f"2. entering a folder of {ENTRIES} folders (path text on average {avg_path:.1f} "
              f"characters, name {avg_name:.1f}), the first time")
        print(f"  enter command to its folder datagram: {enter_ms:9.1f} ms   (rounds: "
              f"{fmt_list(n['enter_ms'])}; untimed first {float(n['warm_ms'][0]):.1f})   "
              f"(goal: under 200)")
        print(f"  heap held (busy blocks, data and overhead): {per:7.1f} B per folder, "
              f"{per - avg_name:7.1f} beyond its name   (goal: under 200)")
        print(f"  heap blocks held: {n['enter_heap_blocks'][0]} "
              f"({int(n['enter_heap_blocks'][0]) / ENTRIES:.2f} per folder)")
        print_walk(tree)

        # 3. playing a folder
        p, play_profile = run_wine("play", dll, win_path(play, True), PLAY_FOLDER, str(FILES),
                                   str(ROUNDS), *extra)
        find_ms, _, find_files = find_count(folder, "f")
        play_ms = float(p["play_median_ms"][0])
        print()
        print(f"3. playing a folder of {FILES} files (entry {p['entry_index'][0]} of the root)")
        print(f"  play command to the {int(p['adds'][0])}th WM_COPYDATA: {play_ms:9.1f} ms   "
              f"(rounds: {fmt_list(p['play_ms'])}; untimed first {float(p['warm_ms'][0]):.1f})")
        print(f"  find -type f | wc -l:   {find_ms:9.1f} ms   ({find_files} files)")
        print(f"  ratio play / find: {play_ms / find_ms:.2f}   (goal: 2 or less)")
        print_walk(play)
        print_profile("play", play_profile, float(p.get("profile_total_ms", ["0"])[0]))
    finally:
        cleanup()


if __name__ == "__main__":
    main()
