#!/usr/bin/env bash
# The Debian package as a user gets it: its control fields and maintainer script, the files it
# holds, the desktop entry and AppStream description through freedesktop.org's validators,
# lintian, and the programs run from the package unpacked into a scratch root, where the program
# must find its data and help. The flags of the release build are read from a configuration of
# scripts/package.sh.
# Usage: package_test.sh [PACKAGE.deb | BUILD-FOLDER]   a build folder that is built already (the
# test's own, from ctest) is packed as it stands; any other folder (build-package by default) is
# built with scripts/package.sh first. A package file is taken for one that scripts/package.sh
# made, and so are the binaries of such a folder: they must be linked with bind-now.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
arg=${1:-$source_dir/build-package}
build_dir=
release=1
if [ -f "$arg" ]; then
  deb=$(realpath "$arg")
elif [ -f "$arg/CPackConfig.cmake" ] && [ -f "$arg/app/tackvelle" ]; then
  # The binaries the other tests ran, packed without a build of their own.
  build_dir=$arg
  release=
  out=$(mktemp -d)
  (cd "$arg" && cpack -G DEB -B "$out" >&2)
  deb=$(ls "$out"/tackvelle_*.deb)
else
  build_dir=$arg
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
  rm -rf "$scratch" ${out:+"$out"}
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
# Recommended is only what the program runs (xdg-open and xdg-mime) or reads (Qt's translations
# of its standard buttons); the plugins Qt loads for some sessions or notes are suggested.
names() { tr ',' '\n' | sed -E 's/\(.*\)//; s/^ +| +$//g; /^$/d' | sort | tr '\n' ' '; }
[ "$(field Recommends | names)" = "qt6-translations-l10n xdg-utils " ] ||
  fail "Recommends is $(field Recommends)"
[ "$(field Suggests | names)" = "libqt6svg6 qt6-wayland " ] || fail "Suggests is $(field Suggests)"

# The only maintainer script, postrm, tells on removal and purge (and on nothing else) that the
# users' autostart entries stay behind; it does nothing besides.
control=$scratch/control
dpkg-deb --control "$deb" "$control"
scripts=$(cd "$control" && ls | sed -E '/^(control|md5sums)$/d' | tr '\n' ' ')
[ "$scripts" = "postrm " ] || fail "maintainer scripts: $scripts"
if [ -f "$control/postrm" ]; then
  [ "$(stat -c %a "$control/postrm")" = 755 ] || fail "postrm has mode $(stat -c %a "$control/postrm")"
  for action in remove purge; do
    said=$(sh "$control/postrm" "$action") || fail "postrm $action failed"
    [[ $said == *"~/.config/autostart"* && $said == *"by hand"* ]] ||
      fail "postrm $action says: $said"
  done
  for action in upgrade failed-upgrade abort-install abort-upgrade disappear; do
    said=$(sh "$control/postrm" "$action" 2>&1) || fail "postrm $action failed"
    [ -z "$said" ] || fail "postrm $action says: $said"
  done
fi

# The release build's flags are exactly Debian's (no -O3 of CMake's Release flags after -O2), and
# it links with bind-now.
release_dir=$scratch/release
if "$source_dir/scripts/package.sh" --configure "$release_dir"; then
  compile=$(grep -o '"command": "[^"]*/platform/end_signals.cpp"' "$release_dir/compile_commands.json" ||
    true)
  debian_flags=$(cd "$source_dir" && export DEB_BUILD_MAINT_OPTIONS=hardening=+all &&
    dpkg-buildflags --get CPPFLAGS && dpkg-buildflags --get CXXFLAGS)
  for flag in $debian_flags; do
    [[ " $compile " == *" $flag "* ]] || fail "the release build compiles without $flag: $compile"
  done
  optimisation=$(grep -oE -- ' -O[^ ]*' <<<"$compile" | tr -d ' ' | tr '\n' ' ' || true)
  [ "$optimisation" = "-O2 " ] || fail "the release build optimises with $optimisation"
  link=$(sed -n '/^build app\/tackvelle:/,/^$/{/LINK_FLAGS/p}' "$release_dir/build.ninja")
  for flag in -Wl,-z,relro -Wl,-z,now; do
    [[ " $link " == *" $flag "* ]] || fail "the release build links without $flag: $link"
  done
else
  fail "scripts/package.sh --configure"
fi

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

# The copyright file gives the holder and the licence of LICENSE at the root of the source.
copyright=$root/usr/share/doc/tackvelle/copyright
holder=$(sed -nE 's/^Copyright \(c\) //p' "$source_dir/LICENSE")
grep -qx "Copyright: $holder" "$copyright" || fail "the copyright file does not name $holder"
licence_line=$(grep -nx 'License: MIT' "$copyright" | tail -n 1 | cut -d: -f1)
diff <(tail -n +$((licence_line + 1)) "$copyright" | sed -E 's/^ \.$//; s/^ //') \
  <(sed '1,/^Copyright /d' "$source_dir/LICENSE" | sed '1{/^$/d}') >&2 ||
  fail "the copyright file's MIT licence is not the one of LICENSE"

# The binaries of a release package are linked with bind-now.
if [ -n "$release" ]; then
  for program in tackvelle qxdbf; do
    readelf -d "$root/usr/bin/$program" | grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW' ||
      fail "$program is not linked with bind-now"
  done
fi

desktop-file-validate "$root/usr/share/applications/tackvelle.desktop" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net \
  "$root/usr/share/metainfo/io.github.tackvelle.Tackvelle.metainfo.xml" ||
  fail "appstreamcli validate"
# lintian's infos are shown too: a release package must not have hardening-no-bindnow among them.
lintian --display-info --fail-on error,warning "$deb" >"$scratch/lintian.log" ||
  fail "lintian found errors or warnings: $(cat "$scratch/lintian.log")"
if [ -n "$release" ] && grep -q hardening-no-bindnow "$scratch/lintian.log"; then
  fail "lintian: $(grep hardening-no-bindnow "$scratch/lintian.log")"
fi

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

# The manual pages carry the date of SOURCE_DATE_EPOCH that their build was given (the newest
# changelog entry's without one), not the day they were made.
if [ -n "$build_dir" ]; then
  epoch=$(sed -nE 's/^QX_MAN_DATE_EPOCH:INTERNAL=//p' "$build_dir/CMakeCache.txt")
else
  epoch=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -STimestamp)}
fi
for page in tackvelle qxdbf; do
  page_date=$(manual "$page" | sed -nE 's/^\.TH "[^"]*" "[0-9]" "([^"]*)".*/\1/p')
  [ "$page_date" = "$(date -u -d "@$epoch" +%F)" ] ||
    fail "$page.1 is dated $page_date, SOURCE_DATE_EPOCH $epoch"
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
