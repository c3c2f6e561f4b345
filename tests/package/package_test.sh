#!/usr/bin/env bash
# The Debian package as a user gets it: its control fields, the files it holds, the desktop entry
# and AppStream description through freedesktop.org's validators, lintian, and the programs run
# from the package unpacked into a scratch root, where the program must find its data and help.
# Usage: package_test.sh [PACKAGE.deb | BUILD-FOLDER]   a build folder that is built already (the
# test's own, from ctest) is packed as it stands; any other folder (build-package by default) is
# built with scripts/package.sh first.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
arg=${1:-$source_dir/build-package}
if [ -f "$arg" ]; then
  deb=$(realpath "$arg")
elif [ -f "$arg/CPackConfig.cmake" ] && [ -f "$arg/app/tackvelle" ]; then
  # The binaries the other tests ran, packed without a build of their own.
  out=$(mktemp -d)
  (cd "$arg" && cpack -G DEB -B "$out" >&2)
  deb=$(ls "$out"/tackvelle_*.deb)
else
  deb=$("$source_dir/scripts/package.sh" "$arg" | tail -n 1)
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

scratch=$(mktemp -d)
program_pid=
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

version=$(sed -nE 's/.*kVersion\[\] = "([^"]+)".*/\1/p' "$source_dir/app/version.h")

# The control fields: the version the program shows, everywhere it is written down, and the
# dependencies computed from the binaries.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tackvelle ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version), program $version"
changelog_version=$(sed -nE '1s/^tackvelle \(([^)]+)\).*/\1/p' "$source_dir/packaging/changelog")
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's newest entry is $changelog_version, the program $version"
grep -q "<release version=\"$version\" date=\"" \
  "$source_dir/data/desktop/io.github.tackvelle.Tackvelle.metainfo.xml" ||
  fail "the AppStream description has no release $version"
for f in Maintainer Section Priority Homepage Description; do
  [ -n "$(field "$f")" ] || fail "no $f field"
done
depends=$(field Depends)
for library in libc6 libstdc++6 libqt6widgets6 libqt6multimedia6; do
  [[ $depends == *"$library "* || $depends == *"$library," || $depends == *"$library" ]] ||
    fail "Depends lacks $library: $depends"
done

root=$scratch/root
dpkg -x "$deb" "$root"

expected=(
  usr/bin/tackvelle usr/bin/qxdbf
  usr/share/tackvelle/defaults.dbf usr/share/tackvelle/defaults.dbt
  usr/share/tackvelle/defaults.mdx usr/share/tackvelle/Reminder.wav
  usr/share/tackvelle/Collapse.wav usr/share/tackvelle/Expand.wav
  usr/share/tackvelle/TkVel.html
  usr/share/applications/tackvelle.desktop
  usr/share/metainfo/io.github.tackvelle.Tackvelle.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/tackvelle.svg
  usr/share/man/man1/tackvelle.1.gz usr/share/man/man1/qxdbf.1.gz
  usr/share/doc/tackvelle/copyright usr/share/doc/tackvelle/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x$size/apps/tackvelle.png")
done
for f in "${expected[@]}"; do
  [ -s "$root/$f" ] || fail "the package lacks /$f"
done
# Each PNG icon has the size of the folder it is in (width and height from the IHDR chunk).
for size in 16 22 24 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x$size/apps/tackvelle.png
  [ -f "$png" ] || continue
  got=$(od -An -tu1 -j16 -N8 "$png" |
    awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
  [ "$got" = "${size}x$size" ] || fail "the ${size}x$size icon is $got"
done

desktop-file-validate "$root/usr/share/applications/tackvelle.desktop" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net \
  "$root/usr/share/metainfo/io.github.tackvelle.Tackvelle.metainfo.xml" ||
  fail "appstreamcli validate"
lintian --fail-on error "$deb" || fail "lintian found errors"

# The programs from the scratch root, with nothing but the system's libraries.
unset LD_LIBRARY_PATH TACKVELLE_DATA
bin=$root/usr/bin
"$bin/tackvelle" --version | grep -qx "Tackvelle $version" || fail "tackvelle --version"
help=$("$bin/qxdbf" --help) || fail "qxdbf --help"

# Every command of qxdbf's usage and every option of tackvelle's has its place in the manual.
manual() { zcat "$root/usr/share/man/man1/$1.1.gz"; }
for command in $(sed -nE 's/^  ([a-z]+) TABLE.*/\1/p' <<<"$help"); do
  manual qxdbf | grep -q "^\\\\fB$command\\\\fR" || fail "qxdbf.1 does not describe $command"
done
for option in $("$bin/tackvelle" --help | grep -oE -- '--[a-z-]+' | sort -u); do
  manual tackvelle | grep -qF -- "\\fB$option\\fR" || fail "tackvelle.1 does not describe $option"
done

# The packaged tool reads the packaged templates, and finds their index and memo file sound.
"$bin/qxdbf" info "$root/usr/share/tackvelle/defaults.dbf" >/dev/null || fail "qxdbf info"
"$bin/qxdbf" check "$root/usr/share/tackvelle/defaults.dbf" >/dev/null || fail "qxdbf check"

# The unpacked program started in an empty data folder copies the installation's templates,
# sounds and help page there from ../share/tackvelle and opens its notes; --shutdown ends it.
export TACKVELLE_HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run QT_QPA_PLATFORM=offscreen
mkdir -m 0700 "$XDG_RUNTIME_DIR"
"$bin/tackvelle" >"$scratch/program.log" 2>&1 &
program_pid=$!
for _ in $(seq 600); do
  [ -f "$TACKVELLE_HOME/notes.mdx" ] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
for f in defaults.dbf defaults.dbt defaults.mdx Reminder.wav Collapse.wav Expand.wav TkVel.html; do
  cmp -s "$root/usr/share/tackvelle/$f" "$TACKVELLE_HOME/$f" ||
    fail "the program did not take $f from the installation"
done
[ -f "$TACKVELLE_HOME/notes.dbf" ] || fail "the program made no notes table"
"$bin/tackvelle" --shutdown || fail "tackvelle --shutdown"
for _ in $(seq 600); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program_pid" 2>/dev/null; then
  fail "the program did not end after --shutdown"
else
  wait "$program_pid" || fail "the program ended with status $?"
  program_pid=
fi
if [ "$failures" -ne 0 ]; then
  sed 's/^/program: /' "$scratch/program.log" >&2
  echo "package test: $failures failures" >&2
  exit 1
fi
echo "package test: $(basename "$deb") passed"
