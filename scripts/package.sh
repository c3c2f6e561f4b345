#!/usr/bin/env bash
# Builds the Debian package: a Release build of what the package holds (tackvelle, qxdbf, the data
# files, the desktop entry, icons, AppStream description and manual pages) in a folder of its own,
# compiled and linked with exactly the flags dpkg-buildflags gives, every hardening feature on,
# then packed by CPack's DEB generator.
# Usage: scripts/package.sh [--configure] [FOLDER [CMAKE OPTIONS...]]   (build-package by
# default); prints the package's path. --configure only configures the folder, so that its flags
# can be read (tests/package); options after the folder are added to the configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
configure_only=
if [ "${1:-}" = --configure ]; then
  configure_only=1
  shift
fi
dir=$(realpath -m "${1:-build-package}")
shift || true

# All of Debian's hardening, bind-now (-Wl,-z,now) among it, before what the caller asks for.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all${DEB_BUILD_MAINT_OPTIONS:+ $DEB_BUILD_MAINT_OPTIONS}"
# The manual pages carry the date of the newest changelog entry rather than the day of the build,
# so that two builds of one version make the same package.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l packaging/changelog -STimestamp)}
export SOURCE_DATE_EPOCH

# dpkg-buildflags maps the source folder to '.' in the paths the binaries keep, so it runs from
# here. CMake's Release flags would put -O3 after Debian's -O2: of them only -DNDEBUG is kept.
# Configured every time, so that changed flags or a new changelog entry reach the build.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQX_TESTS=OFF -DQX_BENCH=OFF -DQX_FUZZ=OFF -DQX_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" "$@" >/dev/null
[ -z "$configure_only" ] || exit 0
ninja -C "$dir" -j"$(nproc)" >&2
rm -f "$dir"/tackvelle_*.deb
(cd "$dir" && cpack -G DEB >&2)
ls "$dir"/tackvelle_*.deb
