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
- a platform's headers (PLATFORM_HEADER: Windows' and POSIX's) appear in
  src/ only in win32/ folders, and those only Windows' ones; in client/
  only in os/;
- proto/ and client/ outside os/ ask no platform what it is (no #if on
  _WIN32 and the like): only the host ABI's calling convention differs by
  build;
- in src/, client/, bench/ and tools/ no file is over MAX_FILE_LINES lines
  and no function over MAX_FUNCTION_LINES, from the first line of its head
  to its closing brace (a lambda counts with the function it is in);
- in tests/ no file is over MAX_TEST_FILE_LINES and no function over
  MAX_TEST_FUNCTION_LINES, the rows of a table of cases (a line that is
  one braced row) not counted: a table grows by rows without making a
  test harder to read.

With --graph it prints the folder-to-folder include graph.
Ends with "N passed, N failed"."""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LAYERS = ["proto", "platform", "settings", "browser", "audio", "remote", "frame"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# Headers only Windows has, and those only POSIX systems have (Linux's
# sound servers with them).
WINDOWS_HEADERS = (r"windows|winsock2|ws2tcpip|mmsystem|commdlg|commctrl|shlobj|shellapi|shlwapi|"
                   r"io|conio|direct|process|psapi|winternl|winreg|winuser|iphlpapi|objbase|tchar")
POSIX_HEADERS = (r"unistd|fcntl|poll|termios|spawn|dlfcn|pthread|netdb|ifaddrs|sys/[^>]+|"
                 r"netinet/[^>]+|arpa/[^>]+|net/[^>]+|pulse/[^>]+|alsa/[^>]+")
SYSTEM = re.compile(r'^\s*#\s*include\s*<(%s)\.h>' % WINDOWS_HEADERS, re.M | re.I)
PLATFORM_HEADER = re.compile(r'^\s*#\s*include\s*<(%s|%s)(\.h)?>' % (WINDOWS_HEADERS, POSIX_HEADERS),
                             re.M | re.I)
SOURCE = (".h", ".cpp")
PLATFORM_TEST = re.compile(r'^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__unix__|'
                           r'__APPLE__|_MSC_VER|__MINGW32__)\b', re.M)
PORTABLE_EXCEPT = "src/proto/host_abi.h"  # the host's calling convention
CLIENT_ROOMS = ["os", "state", "listen", "cli", "web", "engines"]
CLIENT_TOP = {"main.cpp", "blocks_main.cpp"}

MAX_FILE_LINES = 300
MAX_FUNCTION_LINES = 41
MAX_TEST_FILE_LINES = 650
MAX_TEST_FUNCTION_LINES = 60
SHAPE_TOPS = ("src", "client", "bench", "tools")
TABLE_ROW = re.compile(r"^\s*\{.*\}[,;]?\s*(//.*)?$")
SCOPE_HEAD = re.compile(r"\b(namespace|class|struct|union|enum)\b[^()]*$|\bextern\s*$")
ACCESS_LABEL = re.compile(r"\b(public|private|protected)\s*$")
RAW_STRING = re.compile(r'R"([^(]*)\(')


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


def blank_literals(text):
    """text with comments and string and character literals blanked out,
    its line breaks kept, so braces in them count for nothing."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif RAW_STRING.match(text, i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            delimiter = RAW_STRING.match(text, i).group(1)
            j = text.find(")" + delimiter + '"', i)
            j = n if j < 0 else j + len(delimiter) + 2
        elif text[i] in "\"'" and not (text[i] == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != text[i] and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            out.append(text[i])
            i += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[i:j]))
        i = j
    return "".join(out)


def functions(text):
    """(first line, lines, name) of every function body in text: a brace
    whose head, outside any function, holds a parameter list."""
    code = blank_literals(text)
    stack, head_at, found = [], 0, []
    for i, c in enumerate(code):
        in_function = "function" in stack
        if c == "{":
            head = code[head_at:i]
            if in_function:
                stack.append("block")
            elif SCOPE_HEAD.search(head) or ")" not in head or "=" in head.rsplit(")", 1)[1]:
                stack.append("scope")
            else:
                stack.append("function")
                start = head_at + len(head) - len(head.lstrip())
                name = re.findall(r"([~\w:]+)\s*\(", head)
                found.append([code.count("\n", 0, start) + 1, None, name[0] if name else "?"])
            head_at = i + 1
        elif c == "}":
            kind = stack.pop() if stack else "scope"
            if kind == "function":
                entry = next(f for f in reversed(found) if f[1] is None)
                entry[1] = code.count("\n", 0, i) + 1 - entry[0] + 1
            head_at = i + 1
        elif not in_function and (c == ";" or (c == ":" and ACCESS_LABEL.search(code[head_at:i]))):
            head_at = i + 1
    return [tuple(f) for f in found if f[1] is not None]


def shape_failures(path, text, max_file, max_function, rows_free=False):
    """The file and its functions over their bounds; with rows_free, lines
    that are one row of a table count for nothing."""
    lines = text.split("\n")[:text.count("\n")]
    counted = [not (rows_free and TABLE_ROW.match(line)) for line in lines]
    out = []
    if sum(counted) > max_file:
        out.append("%s: %d lines, over %d" % (path, sum(counted), max_file))
    for first, length, name in functions(text):
        size = sum(counted[first - 1:first - 1 + length])
        if size > max_function:
            out.append("%s:%d: %s has %d lines, over %d" % (path, first, name, size, max_function))
    return out


def check_shape(failures):
    """No file or function over its bound; returns the rules that held."""
    before = len(failures)
    for top in SHAPE_TOPS:
        for path, text in sources(top):
            failures += shape_failures(path, text, MAX_FILE_LINES, MAX_FUNCTION_LINES)
    for path, text in sources("tests"):
        failures += shape_failures(path, text, MAX_TEST_FILE_LINES, MAX_TEST_FUNCTION_LINES, True)
    return 1 if len(failures) == before else 0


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
        if room != "os" and (PLATFORM_HEADER.search(text) or PLATFORM_TEST.search(text)):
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
        if "/win32/" in path:
            if PLATFORM_HEADER.search(text) and not SYSTEM.search(text):
                failures.append("%s: includes a POSIX header" % path)
        elif PLATFORM_HEADER.search(text):
            failures.append("%s: includes a platform's header outside a win32/ folder" % path)
        if own == "proto" and path != PORTABLE_EXCEPT and (
                PLATFORM_TEST.search(text) or PLATFORM_HEADER.search(text)):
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
    passes += check_shape(failures)

    if "--graph" in sys.argv:
        for own in reversed(LAYERS):
            print("%-9s -> %s" % (own, ", ".join(sorted(edges.get(own, {}))) or "(nothing)"))
    for f in failures:
        print("FAIL: " + f)
    print("%d passed, %d failed" % (passes, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
