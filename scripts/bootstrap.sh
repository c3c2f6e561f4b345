#!/usr/bin/env bash
# Installs the Debian packages the build (and the tests) need, and only what is missing.
# Safe to run again and again; runs apt through sudo when not run as root.
set -euo pipefail

# Usage: scripts/bootstrap.sh [run|test]. "run" installs what building and running the program
# needs; "test" (the default) adds the tests' tools and oracles.
set_name=${1:-test}
case "$set_name" in
  run | test) ;;
  *)
    echo "usage: scripts/bootstrap.sh [run|test]" >&2
    exit 2
    ;;
esac

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config ccache
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev
  # lrelease for the translations, and Qt's own German texts for its standard buttons
  qt6-l10n-tools qt6-translations-l10n
  bison
  # the manual pages and the icons made at build time
  scdoc librsvg2-bin
  # Qt's Wayland platform, for a Wayland session without an X server
  qt6-wayland
)
if [ "$set_name" = test ]; then
  packages+=(
    # the sanitizer and fuzzer builds
    clang libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # the Debian package, its dependencies computed from the binaries, and the validators and
    # lintian of the packaging test
    dpkg-dev desktop-file-utils appstream lintian
    # independent readers and writers of the same file formats, used only as test oracles
    python3 python3-dbfread python3-dbf libdbd-xbase-perl unrtf
    # a real X display with a tray for window-level tests: input and screenshots for the smoke
    # test, the X client library the start-up benchmark watches map events with
    xvfb xauth trayer xdotool imagemagick x11-utils libxcb1-dev
    # a headless Wayland compositor, and the X server it starts for its XWayland round
    weston xwayland
    # the sticky-notes program whose notes can be imported, run under Xvfb to write the fixtures
    xpad
    # the system-call tracer that shows which locks the program and the tool take
    strace
  )
  # Node.js runs the npm reader of the interop tests; the image may bring its own build.
  command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
fi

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
if [ "$set_name" = test ] && [ ! -d "$node_dir/node_modules/dbffile" ]; then
  echo "bootstrap: installing the npm test readers" >&2
  (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
