"""The zip for copying by hand holds exactly the files the README's
"Installing in the player" lists for it, each the same as the build's or
the tree's (the DLL and the remote being this build's)."""
import re
import sys
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))

from harness.report import Report  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
WIN = ROOT / "build" / "win32"


def listed_in_readme():
    """The backticked names of the list after 'the zip ... holds:'."""
    text = (ROOT / "README.md").read_text()
    section = text[text.index("## Installing in the player"):]
    section = section[:section.index("\n## ", 1)]
    after = section[section.index("-win32.zip` holds:"):]
    names = []
    for line in after.splitlines()[1:]:
        if not line.strip():
            if names:
                break
            continue
        if not line.startswith("- "):
            break
        # The names before the item's colon (the rest says what to do with them).
        names += re.findall(r"`([^`/\\]+\.[A-Za-z0-9]+)`", line.split(":")[0])
    return names


def main():
    report = Report()
    version = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$",
                        (WIN / "CMakeCache.txt").read_text(), re.M).group(1)
    zip_path = ROOT / "dist" / ("orvanta-%s-win32.zip" % version)
    if not report.check(zip_path.exists(), "the zip is in dist/", str(zip_path)):
        return report.finish()
    listed = listed_in_readme()
    with zipfile.ZipFile(zip_path) as z:
        names = z.namelist()
        report.check(listed and sorted(names) == sorted(listed),
                     "the zip holds exactly the files the README lists",
                     "zip: %s; README: %s" % (", ".join(sorted(names)), ", ".join(sorted(listed))))
        same = {"Out_Orvanta.dll": WIN / "Out_Orvanta.dll",
                "orvanta-remote.exe": WIN / "orvanta-remote.exe",
                "README.md": ROOT / "README.md", "CHANGELOG.md": ROOT / "CHANGELOG.md",
                "LICENSE.txt": ROOT / "LICENSE",
                "LICENSE-soxr-LGPL-2.1.txt": ROOT / "build" / "deps" / "libsoxr" / "COPYING.LGPL"}
        for name, source in same.items():
            report.check(name in names and z.read(name) == source.read_bytes(),
                         "%s in the zip is the build's" % name)
        report.check(z.testzip() is None, "the zip reads back without a CRC error")
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
