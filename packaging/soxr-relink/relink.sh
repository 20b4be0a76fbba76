#!/bin/sh
# Links Out_Orvanta.dll again from the plugin's object files and the soxr
# source beside them (changed as you like), as the release was linked.
# Needs CMake and mingw-w64's i686 compilers (Debian: cmake,
# g++-mingw-w64-i686-posix). Writes ./Out_Orvanta.dll.
set -eu
cd "$(dirname "$0")"
CXX=${CXX:-i686-w64-mingw32-g++-posix}
cmake -S soxr -B build-soxr -DCMAKE_TOOLCHAIN_FILE="$PWD/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF \
  -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF -DWITH_DEV_TRACE=OFF \
  -DWITH_CR32=ON -DWITH_CR32S=ON -DWITH_CR64=OFF -DWITH_CR64S=OFF -DWITH_VR32=OFF >build-soxr.log
cmake --build build-soxr --target soxr >>build-soxr.log
"$CXX" -O2 -Wl,--kill-at -Wl,--exclude-all-symbols -s out_orvanta.def -shared \
  -o Out_Orvanta.dll obj/*.obj lib/liborvanta_core.a \
  -lws2_32 -luser32 -lkernel32 -ladvapi32 -lcomdlg32 -static -static-libgcc -static-libstdc++ \
  lib/liborvanta_proto.a build-soxr/src/libsoxr.a -lm \
  -lkernel32 -luser32 -lgdi32 -lwinspool -lshell32 -lole32 -loleaut32 -luuid -lcomdlg32 -ladvapi32
echo "relink: $(pwd)/Out_Orvanta.dll"
