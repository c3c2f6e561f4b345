#!/usr/bin/env bash
# Builds the Debian package: a Release build of what the package holds (tackvelle, qxdbf, the data
# files, the desktop entry, icons, AppStream description and manual pages) in a folder of its own,
# compiled with Debian's hardening flags, then packed by CPack's DEB generator.
# Usage: scripts/package.sh [FOLDER]   (build-package by default); prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath -m "${1:-build-package}")
if [ ! -f "$dir/build.ninja" ]; then
  # dpkg-buildflags maps the source folder to '.' in the paths the binaries keep, so it runs from
  # here; its -g is left out, as the binaries are stripped.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DQX_TESTS=OFF -DQX_BENCH=OFF -DQX_FUZZ=OFF -DQX_SANITIZE=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS | sed -E 's/(^| )-g( |$)/ /')" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
fi
ninja -C "$dir" -j"$(nproc)" >&2
rm -f "$dir"/tackvelle_*.deb
(cd "$dir" && cpack -G DEB >&2)
ls "$dir"/tackvelle_*.deb
