#!/usr/bin/env bash
# ./run dist's packaging step, from the built trees (build/win32 and
# build/native): into dist/ the Windows installer, the zip for copying by
# hand, the Debian package, soxr's relinking material and SHA256SUMS.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
ROOT=$PWD
WIN=$ROOT/build/win32
NATIVE=$ROOT/build/native
SOXR=${ORV_SOXR_DIR:-$ROOT/build/deps/libsoxr}
DIST=$ROOT/dist
STAGE=$ROOT/build/dist-stage

for t in makensis zip cpack dpkg-shlibdeps help2man; do
  command -v "$t" >/dev/null || { echo "dist: $t is missing (./run setup dist)" >&2; exit 1; }
done
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$WIN/CMakeCache.txt")
[ -n "$VERSION" ] || { echo "dist: no version in $WIN/CMakeCache.txt (./run build)" >&2; exit 1; }
for f in "$WIN/Out_Orvanta.dll" "$WIN/orvanta-remote.exe" "$NATIVE/client/orvanta-remote" \
         "$SOXR/COPYING.LGPL"; do
  [ -e "$f" ] || { echo "dist: $f is missing (./run build)" >&2; exit 1; }
done
SETUP=Orvanta-$VERSION-setup.exe
ZIP=orvanta-$VERSION-win32.zip
DEB=orvanta-remote_${VERSION}_amd64.deb
RELINK=orvanta-$VERSION-soxr-relink

rm -rf "$STAGE" && mkdir -p "$STAGE/win32" "$DIST"
rm -f "$DIST"/Orvanta-*-setup.exe "$DIST"/orvanta-*-win32.zip "$DIST"/orvanta-remote_*.deb \
  "$DIST"/orvanta-*-soxr-relink.tar.gz "$DIST/SHA256SUMS"

# The Windows files, as the README's "Installing in the player" lists them.
w=$STAGE/win32
cp "$WIN/Out_Orvanta.dll" "$WIN/orvanta-remote.exe" README.md CHANGELOG.md "$w/"
cp LICENSE "$w/LICENSE.txt"
cp "$SOXR/COPYING.LGPL" "$w/LICENSE-soxr-LGPL-2.1.txt"

echo "dist: $SETUP"
makensis -V2 -DVERSION="$VERSION" -DSTAGE="$w" -DOUTFILE="$DIST/$SETUP" \
  packaging/windows/orvanta.nsi

echo "dist: $ZIP"
(cd "$w" && TZ=UTC zip -q -X -9 "$DIST/$ZIP" Out_Orvanta.dll orvanta-remote.exe README.md \
  CHANGELOG.md LICENSE.txt LICENSE-soxr-LGPL-2.1.txt)

echo "dist: $DEB"
(cd "$NATIVE" && cpack -G DEB >"$STAGE/cpack.log" 2>&1) || { cat "$STAGE/cpack.log" >&2; exit 1; }
[ -f "$DIST/$DEB" ] || { echo "dist: cpack wrote no $DEB" >&2; exit 1; }
# The listing whole, then searched: grep -q would stop reading it early and
# dpkg-deb fail on the broken pipe.
contents=$(dpkg-deb --contents "$DIST/$DEB")
grep -q 'man1/orvanta-remote.1.gz' <<<"$contents" ||
  { echo "dist: the package has no man page (configure build/native again with help2man)" >&2; exit 1; }

# The LGPL's relinking material: the plugin's own objects and libraries as
# the DLL was linked from them, soxr's source, and the script linking both.
echo "dist: $RELINK.tar.gz"
r=$STAGE/$RELINK
mkdir -p "$r/obj" "$r/lib"
objdir=$WIN/CMakeFiles/Out_Orvanta.dir
while read -r obj; do
  name=${obj#"$objdir"/}
  cp "$obj" "$r/obj/$(echo "${name%.obj}" | tr '/' '_').obj"
done < <(find "$objdir" -name '*.obj' -o -name '*.res' | sort)
cp "$WIN/liborvanta_core.a" "$WIN/liborvanta_proto.a" "$r/lib/"
cp src/frame/win32/out_orvanta.def cmake/mingw-i686.cmake packaging/soxr-relink/relink.sh \
  packaging/soxr-relink/README.txt "$r/"
cp LICENSE "$r/LICENSE.txt"
cp "$SOXR/COPYING.LGPL" "$r/LICENSE-soxr-LGPL-2.1.txt"
cp -r "$SOXR" "$r/soxr"
tar -C "$STAGE" --owner=0 --group=0 --sort=name -czf "$DIST/$RELINK.tar.gz" "$RELINK"

(cd "$DIST" && sha256sum "$SETUP" "$ZIP" "$DEB" "$RELINK.tar.gz" >SHA256SUMS)
echo "dist: in dist/"
(cd "$DIST" && ls -l "$SETUP" "$ZIP" "$DEB" "$RELINK.tar.gz" SHA256SUMS | awk '{printf "  %10d  %s\n", $5, $9}')
