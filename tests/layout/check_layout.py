#!/usr/bin/env python3
"""The source layout's rules, checked on every test run:

- a folder of src/ includes only itself and the folders below it in
  LAYERS (a subsystem's win32/ half counts as the subsystem), so no two
  folders include each other, directly or round a longer cycle;
- proto/ includes nothing else of ours; client/ (orvanta-remote) and
  tools/hostsim include only proto/ of src/;
- client/ is in rooms (CLIENT_ROOMS), each including only itself and the
  rooms before it; only main.cpp and blocks_main.cpp, which put the rooms
  together, sit in client/ itself; only os/ knows a platform's socket,
  terminal or sound API;
- only frame/ and the record's own header know the host's calling
  convention (ORV_CDECL);
- <windows.h> and <winsock2.h> appear only in win32/ folders of src/;
- proto/ asks no platform what it is (no #if on _WIN32 and the like, no
  POSIX headers): only the host ABI's calling convention differs by build.

With --graph it prints the folder-to-folder include graph.
Ends with "N passed, N failed"."""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LAYERS = ["proto", "platform", "settings", "browser", "audio", "remote", "frame"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SYSTEM = re.compile(r'^\s*#\s*include\s*<(windows|winsock2)\.h>', re.M | re.I)
SOURCE = (".h", ".cpp")
PLATFORM_TEST = re.compile(r'^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__unix__|'
                           r'__APPLE__|_MSC_VER|__MINGW32__)\b', re.M)
POSIX_HEADER = re.compile(r'^\s*#\s*include\s*<(sys/[^>]+|unistd\.h|fcntl\.h|io\.h)>', re.M)
PORTABLE_EXCEPT = "src/proto/host_abi.h"  # the host's calling convention
CLIENT_ROOMS = ["os", "state", "listen", "cli", "web", "engines"]
CLIENT_TOP = {"main.cpp", "blocks_main.cpp"}
OS_API = re.compile(r'^\s*#\s*include\s*<(windows|winsock2|ws2tcpip|mmsystem|termios|pulse/[^>]*|alsa/[^>]*)(\.h)?>',
                    re.M | re.I)


def sources(top):
    for base, _, files in os.walk(os.path.join(ROOT, top)):
        for name in sorted(files):
            if name.endswith(SOURCE):
                path = os.path.join(base, name)
                yield os.path.relpath(path, ROOT), open(path, encoding="latin-1").read()


def folder_of(src_relative):
    """'remote/win32/endpoint.cpp' -> 'remote'; None outside a folder of ours."""
    head = src_relative.split("/", 1)[0]
    return head if head in LAYERS else None


def check_client(failures):
    """The rooms of client/; returns the rules that held."""
    before = len(failures)
    rank = {name: i for i, name in enumerate(CLIENT_ROOMS)}
    for path, text in sources("client"):
        parts = os.path.relpath(path, "client").split("/")
        if len(parts) == 1:
            if parts[0] not in CLIENT_TOP:
                failures.append("%s: sits in client/ itself, outside a room" % path)
            continue
        room = parts[0]
        if room not in rank:
            failures.append("%s: client/%s is not a room" % (path, room))
            continue
        for inc in INCLUDE.findall(text):
            target = inc.split("/", 1)[0]
            if target in rank and rank[target] > rank[room]:
                failures.append("%s: %s/ includes %s/ (after it)" % (path, room, target))
        if room != "os" and OS_API.search(text):
            failures.append("%s: a platform's API outside client/os/" % path)
    return 1 if len(failures) == before else 0


def main():
    failures, passes = [], 0
    edges = {}
    for path, text in sources("src"):
        own = folder_of(os.path.relpath(path, "src"))
        if own is None:
            failures.append("%s: src/%s is not a layer" % (path, path.split("/")[1]))
            continue
        for inc in INCLUDE.findall(text):
            target = folder_of(inc)
            if target is None:
                continue
            if target != own:
                edges.setdefault(own, {}).setdefault(target, []).append(path)
        if SYSTEM.search(text) and "/win32/" not in path:
            failures.append("%s: includes a Windows header outside a win32/ folder" % path)
        if own == "proto" and path != PORTABLE_EXCEPT and (
                PLATFORM_TEST.search(text) or POSIX_HEADER.search(text)):
            failures.append("%s: proto/ asks which platform it is on" % path)
        if "ORV_CDECL" in text and own != "frame" and path != "src/proto/host_abi.h":
            failures.append("%s: uses the host's calling convention outside frame/" % path)

    rank = {name: i for i, name in enumerate(LAYERS)}
    for own, targets in sorted(edges.items()):
        for target, paths in sorted(targets.items()):
            if rank[target] > rank[own]:
                failures.append("%s includes %s/ (above it): %s" % (own, target, ", ".join(paths)))
            else:
                passes += 1

    for top in ("client", os.path.join("tools", "hostsim")):
        for path, text in sources(top):
            for inc in INCLUDE.findall(text):
                target = folder_of(inc)
                if target is not None and target != "proto":
                    failures.append("%s: %s/ is not proto/" % (path, target))
        passes += 1

    passes += check_client(failures)

    if "--graph" in sys.argv:
        for own in reversed(LAYERS):
            print("%-9s -> %s" % (own, ", ".join(sorted(edges.get(own, {}))) or "(nothing)"))
    for f in failures:
        print("FAIL: " + f)
    print("%d passed, %d failed" % (passes, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
