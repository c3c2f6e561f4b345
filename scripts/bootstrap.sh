#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, and only what is missing.
# Safe to run again and again; runs apt through sudo when not run as root.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config ccache
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev
  # lupdate and lrelease for the translations, and Qt's own German texts for its standard buttons
  qt6-l10n-tools qt6-translations-l10n
  bison
  libgtest-dev libgmock-dev libbenchmark-dev
  # the manual pages and the icons made at build time; the Debian package, its dependencies
  # computed from the binaries, and the validators and lintian of the packaging test
  scdoc librsvg2-bin dpkg-dev desktop-file-utils appstream lintian
  # independent readers and writers of the same file formats, used only as test oracles
  python3 python3-dbfread python3-dbf libdbd-xbase-perl unrtf
  # a real X display with a tray for window-level tests: input and screenshots for the smoke
  # test, the X client library the start-up benchmark watches map events with
  xvfb xauth trayer xdotool imagemagick x11-utils libxcb1-dev
  # a headless Wayland compositor and Qt's Wayland platform, for the platform choice's tests
  weston qt6-wayland
  # the sticky-notes program whose notes can be imported, run under Xvfb to write the fixtures
  xpad
  # the system-call tracer that shows which locks the program and the tool take
  strace
)

# Node.js runs the npm reader of the interop tests; the image may bring its own build.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "bootstrap: installing ${missing[*]}" >&2
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# The npm package of the interop tests, at the version the lock file names.
node_dir="$(dirname "$0")/../tests/interop/node"
if [ ! -d "$node_dir/node_modules/dbffile" ]; then
  echo "bootstrap: installing the npm test readers" >&2
  (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
