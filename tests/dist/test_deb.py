"""The Debian package as far as it can be checked without installing it:
its files where Debian puts them, its dependencies computed, lintian
without an error, its man page shown by man, and its binary run from the
unpacked package answering --version. (tools/fresh-deb.sh installs and
removes it in a fresh Debian.)"""
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))

from harness.report import SKIPPED, Report  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
CACHE = ROOT / "build" / "win32" / "CMakeCache.txt"

EXPECTED = {
    "./usr/bin/orvanta-remote",
    "./usr/share/man/man1/orvanta-remote.1.gz",
    "./usr/share/doc/orvanta-remote/copyright",
    "./usr/share/doc/orvanta-remote/changelog.gz",
    "./usr/share/orvanta-remote/orvanta-snapcast-control",
    "./usr/share/orvanta-remote/snapserver.conf",
    "./usr/share/orvanta-remote/icecast.env.example",
    "./usr/lib/systemd/user/orvanta-remote-web.service",
    "./usr/lib/systemd/user/orvanta-remote-icecast.service",
}


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=120)


def main():
    missing = [t for t in ("dpkg-deb", "lintian", "man") if shutil.which(t) is None]
    if missing:
        print("SKIP: %s not installed (./run setup dist)" % ", ".join(missing))
        return SKIPPED
    report = Report()
    version = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", CACHE.read_text(), re.M).group(1)
    deb = ROOT / "dist" / ("orvanta-remote_%s_amd64.deb" % version)
    if not report.check(deb.exists(), "the package is in dist/", str(deb)):
        return report.finish()

    listing = run("dpkg-deb", "--contents", str(deb)).stdout
    entries = {}
    for line in listing.splitlines():
        fields = line.split()
        entries[fields[-1]] = fields[0]
    files = {name for name, mode in entries.items() if not mode.startswith("d")}
    report.check(files == EXPECTED, "the package holds the program, its page, the recipes and "
                 "the units", ", ".join(sorted(files ^ EXPECTED)))
    report.check(entries.get("./usr/bin/orvanta-remote", "").startswith("-rwxr-xr-x") and
                 entries.get("./usr/share/orvanta-remote/orvanta-snapcast-control",
                             "").startswith("-rwxr-xr-x"),
                 "the program and the Snapcast control script are executable")
    report.check(not any(name.startswith("./etc/") for name in entries),
                 "no unit is enabled by the package (nothing under /etc)")

    fields = run("dpkg-deb", "--field", str(deb), "Package", "Version", "Depends").stdout
    report.check("Version: %s" % version in fields and "Package: orvanta-remote" in fields,
                 "name and version", fields.strip().replace("\n", "; "))
    depends = re.search(r"^Depends: (.*)$", fields, re.M)
    names = {d.split()[0] for d in depends.group(1).split(", ")} if depends else set()
    report.check({"libc6", "libpulse0", "libasound2", "libstdc++6"} <= names,
                 "Depends, computed from the binary's libraries, names Debian's packages",
                 depends.group(1) if depends else "no Depends")

    lint = run("lintian", "--tag-display-limit", "0", str(deb))
    errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
    report.note("lintian: " + (lint.stdout.strip().replace("\n", " | ") or "no tags"))
    report.check(not errors, "lintian finds no error", " | ".join(errors))

    with tempfile.TemporaryDirectory(prefix="orvanta-deb-") as tmp:
        run("dpkg-deb", "-x", str(deb), tmp)
        page = run("man", "-l", "-P", "cat", str(Path(tmp) / "usr/share/man/man1/orvanta-remote.1.gz"))
        report.check(page.returncode == 0 and "orvanta-remote" in page.stdout and
                     re.search(r"^NAME", page.stdout, re.M) and "listen" in page.stdout,
                     "man shows the page, with the subcommands")
        answer = run(str(Path(tmp) / "usr/bin/orvanta-remote"), "--version")
        report.check(answer.returncode == 0 and answer.stdout.strip() == "orvanta-remote " + version,
                     "the packaged program answers --version", answer.stdout.strip())
        unit = (Path(tmp) / "usr/lib/systemd/user/orvanta-remote-web.service").read_text()
        report.check("ExecStart=/usr/bin/orvanta-remote web" in unit,
                     "the web unit runs the packaged program")
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
