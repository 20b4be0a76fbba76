"""One version everywhere a user sees one: the version resources of the DLL,
the remote and the setup as Windows reads them (GetFileVersionInfo, what
Explorer's properties show), `orvanta-remote --version` of both builds,
the page's footer as the bridge serves it, and the names in dist/."""
import socket
import subprocess
import sys
import time
import urllib.request

import installer_util as iu
from harness.run import test_main
from harness.wine import BUILD, DLL, NATIVE, wine, winpath

FILE_VERSION = BUILD / "tests" / "dist" / "file_version.exe"
REMOTE_EXE = BUILD / "orvanta-remote.exe"
REMOTE = NATIVE / "client" / "orvanta-remote"


def version_resource(path):
    """{name: text} of a file's version resource, 'fixed' the numeric one."""
    r = wine([str(FILE_VERSION), winpath(path)])
    if r.returncode != 0:
        return {}
    return dict(line.split(" ", 1) for line in r.stdout.splitlines() if " " in line)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def served_page(port):
    """The page the bridge serves on 127.0.0.1:port (retried while it starts)."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=2) as answer:
                return answer.read().decode("utf-8", "replace")
        except OSError:
            time.sleep(0.2)
    return ""


def run(report, tmp):
    version = iu.version()
    for path, description in ((DLL, "Out_Orvanta.dll"), (REMOTE_EXE, "orvanta-remote.exe"),
                              (iu.setup_exe(), "the setup")):
        info = version_resource(path)
        report.check(info.get("fixed") == version + ".0" and info.get("FileVersion") == version and
                     info.get("ProductVersion") == version and info.get("ProductName") == "Orvanta",
                     "%s carries version %s in its properties" % (description, version), str(info))

    answer = wine([str(REMOTE_EXE), "--version"])
    report.check(answer.stdout.strip() == "orvanta-remote " + version,
                 "orvanta-remote.exe --version", answer.stdout.strip())
    answer = subprocess.run([str(REMOTE), "--version"], capture_output=True, text=True, timeout=30)
    report.check(answer.stdout.strip() == "orvanta-remote " + version,
                 "orvanta-remote --version", answer.stdout.strip())

    port = free_port()
    bridge = subprocess.Popen([str(REMOTE), "web", "--listen", "127.0.0.1:%d" % port,
                               "--seconds", "30"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        page = served_page(port)
        report.check('<footer id="version">Orvanta %s</footer>' % version in page,
                     "the page's footer shows the version")
    finally:
        bridge.terminate()
        bridge.wait(10)

    names = {p.name for p in iu.DIST.iterdir()}
    wanted = {"Orvanta-%s-setup.exe" % version, "orvanta-%s-win32.zip" % version,
              "orvanta-remote_%s_amd64.deb" % version, "orvanta-%s-soxr-relink.tar.gz" % version,
              "SHA256SUMS"}
    report.check(wanted <= names, "dist/ names the files with the version",
                 ", ".join(sorted(wanted - names)))
    sums = (iu.DIST / "SHA256SUMS").read_text().split()
    report.check(sorted(sums[1::2]) == sorted(wanted - {"SHA256SUMS"}) and
                 all(iu.sha256(iu.DIST / name) == digest
                     for digest, name in zip(sums[0::2], sums[1::2])),
                 "SHA256SUMS holds the four files' digests")


if __name__ == "__main__":
    sys.exit(test_main(run, needed=(DLL, REMOTE_EXE, REMOTE, FILE_VERSION, iu.setup_exe()),
                       prefix="orvanta-dist-"))
