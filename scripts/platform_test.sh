#!/usr/bin/env bash
# Which display platform the program runs on in a Wayland session, tried with a real compositor
# (weston, headless) beside a real X server (Xvfb) playing XWayland:
#   - Wayland with an X server reachable: the program runs on X, where its notes keep their
#     places (a note stored at 300,200 opens there);
#   - the user's own choice (QT_QPA_PLATFORM=wayland) stands;
#   - Wayland alone: the program runs on Wayland natively, where it cannot tell where its windows
#     stand, and leaves the places its notes keep in the table as they were.
# Each time the platform is read off the program's loaded plugins, and the program is ended by
# `tackvelle --shutdown` through its own channel, cleanly.
#
# Usage: scripts/platform_test.sh   (TACKVELLE_BIN and QXDBF as for smoke.sh)
# Exits 0 when every check passed, 1 on the first that failed, 77 when weston, Xvfb or Qt's
# Wayland platform are missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${TACKVELLE_BIN:-$root/build/app/tackvelle}
build_dir=$(cd "$(dirname "$bin")/.." 2>/dev/null && pwd || echo "$root/build")
qxdbf=${QXDBF:-$build_dir/tools/qxdbf/qxdbf}

log() { echo "platform: $*"; }
fail() {
  echo "platform: FAILED: $*" >&2
  exit 1
}
for tool in weston Xvfb xwininfo; do
  command -v "$tool" >/dev/null || { echo "platform: $tool is not installed; skipped" >&2; exit 77; }
done
plugins=$(dirname "$(find /usr/lib -path '*qt6/plugins/platforms/libqwayland-generic.so' -print -quit 2>/dev/null || true)")
[ -n "$plugins" ] && [ "$plugins" != . ] || { echo "platform: Qt's Wayland platform (qt6-wayland) is not installed; skipped" >&2; exit 77; }
[ -x "$bin" ] || fail "no program at $bin (set TACKVELLE_BIN)"
[ -x "$qxdbf" ] || fail "no qxdbf at $qxdbf (set QXDBF)"

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
work=$(mktemp -d "${TMPDIR:-/tmp}/tackvelle-platform.XXXXXX")
mkdir -p "$work/run"
chmod 700 "$work/run"
xvfb_pid='' weston_pid='' app_pid=''
# shellcheck source=processes.sh
source "$root/scripts/processes.sh"
cleanup() {
  stop_pid "$app_pid"
  stop_pid "$weston_pid"
  stop_pid "$xvfb_pid"
  [ -n "${KEEP_PLATFORM:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
wait_until() {
  local limit=$1 what=$2
  shift 2
  local end=$(($(date +%s) + limit))
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || fail "waited ${limit}s for $what"
    sleep 0.1
  done
}

# The X server of the session is Xvfb: weston's own XWayland runs under weston's window manager,
# which frames every X window and places it itself, as desktop compositors' do not.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_until 15 "Xvfb" grep -q '^[0-9]' "$work/display"
x_display=":$(head -n 1 "$work/display")"

XDG_RUNTIME_DIR=$work/run weston --backend=headless-backend.so --socket=tackvelle-wl \
  --idle-time=0 >"$work/weston.log" 2>&1 &
weston_pid=$!
wait_until 15 "weston's socket" test -S "$work/run/tackvelle-wl"
log "Xvfb on $x_display, weston on $work/run/tackvelle-wl"

# Runs the program on data folder NAME with the session's environment (the rest of the arguments,
# as a desktop would give them); sets app_pid, home and name.
start_in_session() {
  name=$1
  shift
  home=$work/$name
  mkdir -p "$home"
  printf '%s\n%s\n' 'desc,showing,noteboard,left,top,width,height,color,datecreate,memo' \
    "In its place,Y,1,300,200,260,180,10092543,$(date +%Y-%m-%d),kept where it was" >"$work/$name.csv"
  env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$work/run" TACKVELLE_HOME="$home" \
    "${sanitizers[@]}" "$@" "$bin" >"$work/$name.log" 2>&1 &
  app_pid=$!
}
# The platform plugin the program loaded: xcb, wayland, or nothing yet.
platform_of() {
  if grep -q 'libqwayland' "/proc/$1/maps" 2>/dev/null; then echo wayland
  elif grep -q 'libqxcb\.so' "/proc/$1/maps" 2>/dev/null; then echo xcb
  fi
}
alive() { kill -0 "$app_pid" 2>/dev/null || fail "the program ended: $(tail -n 5 "$work/$name.log")"; }
tables_open() { alive && [ -f "$home/notes.mdx" ] && [ -n "$(platform_of "$app_pid")" ]; }
# The program's note windows on the X server, as "X Y WIDTH HEIGHT".
x_notes() {
  local id
  for id in $(DISPLAY=$x_display xwininfo -root -children | awk '/\("tackvelle" "Tackvelle"\)/ {print $1}'); do
    DISPLAY=$x_display xwininfo -id "$id" | awk '/Map State: IsViewable/ {v=1}
      /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /^ *Width:/ {w=$NF}
      /^ *Height:/ {h=$NF} END {if (v) print x, y, w, h}'
  done
}
has_note_at_its_place() {
  alive
  local notes
  notes=$(x_notes)
  grep -qx '300 200 260 180' <<<"$notes"
}
# Ends the program through a second start with the same environment, and checks the clean end.
shut_down() {
  env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$work/run" TACKVELLE_HOME="$home" \
    "${sanitizers[@]}" "$@" "$bin" --shutdown >>"$work/$name.log" 2>&1 || fail "tackvelle --shutdown failed"
  local end=$(($(date +%s) + 20))
  while kill -0 "$app_pid" 2>/dev/null; do
    [ "$(date +%s)" -lt "$end" ] || fail "the program did not end after --shutdown"
    sleep 0.1
  done
  wait "$app_pid" || fail "the program ended with status $? ($name): $(tail -n 20 "$work/$name.log")"
  app_pid=''
  grep -q '^TerminatedOK=1' "$home/config.cfg" || fail "no clean end recorded ($name)"
}
# Appends the note to the folder's notes table once the program has made it, while it runs.
seed_note() {
  "$qxdbf" append "$home/notes.dbf" <"$work/$name.csv" || fail "the note could not be appended"
}

# A build with the sanitizers keeps their options; the leak checker is told about what the
# system's libraries keep until the end (libdbus, which Qt asks about a tray on the bus, and the
# Wayland client library Qt's Wayland platform runs on).
printf 'leak:libdbus-1.so\nleak:libwayland-client.so\nleak:libQt6WaylandClient.so\n' >"$work/lsan.supp"
sanitizers=("LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp")
for v in ASAN_OPTIONS UBSAN_OPTIONS; do
  [ -n "${!v:-}" ] && sanitizers+=("$v=${!v}")
done

session=(XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=tackvelle-wl)

# 1. Wayland and XWayland: the program runs on X, and its note opens where it was.
start_in_session xwayland "${session[@]}" DISPLAY="$x_display"
wait_until 20 "the first start of the X11 round" tables_open
[ "$(platform_of "$app_pid")" = xcb ] || fail "with an X server in the Wayland session the program runs on $(platform_of "$app_pid")"
shut_down "${session[@]}" DISPLAY="$x_display"
seed_note
start_in_session xwayland "${session[@]}" DISPLAY="$x_display"
wait_until 20 "the note at 300,200 on the X server" has_note_at_its_place
log "Wayland session with XWayland: runs on X, the note opened at its place"
shut_down "${session[@]}" DISPLAY="$x_display"

# 2. The user's choice stands.
start_in_session chosen "${session[@]}" DISPLAY="$x_display" QT_QPA_PLATFORM=wayland
wait_until 20 "the start on the chosen platform" tables_open
[ "$(platform_of "$app_pid")" = wayland ] || fail "QT_QPA_PLATFORM=wayland was not followed"
[ -z "$(x_notes)" ] || fail "a window opened on the X server although Wayland was chosen"
log "QT_QPA_PLATFORM=wayland: runs on Wayland"
shut_down "${session[@]}" DISPLAY="$x_display" QT_QPA_PLATFORM=wayland

# 3. Wayland alone: natively.
start_in_session native "${session[@]}"
wait_until 20 "the start without an X server" tables_open
[ "$(platform_of "$app_pid")" = wayland ] || fail "without an X server the program runs on $(platform_of "$app_pid")"
log "Wayland without an X server: runs on Wayland"
shut_down "${session[@]}"

# 4. Natively the program cannot tell where its windows stand: notes showing (one of them
# collapsed) and hidden, at places of their own, keep their places and sizes in the table through
# a run that nobody touches, long enough for every autosave, and through its shutdown.
today=$(date +%Y-%m-%d)
"$qxdbf" append "$home/notes.dbf" <<NOTES || fail "the notes could not be appended"
desc,showing,minimized,noteboard,left,top,width,height,color,datecreate,memo
Showing,Y,N,1,300,200,260,180,10092543,$today,kept where it was
Showing too,Y,N,1,520,340,200,150,10092543,$today,kept where it was too
Collapsed,Y,Y,1,640,90,220,160,10092543,$today,collapsed to its caption bar
Hidden,N,N,1,410,460,180,140,10092543,$today,not showing
NOTES
places() {
  "$qxdbf" list "$home/notes.dbf" --all --fields desc,showing,minimized,left,top,width,height |
    tr -d '\r'
}
# Each showing note's window claims its record by writing its handle there.
handles() { "$qxdbf" list "$home/notes.dbf" --all --fields desc,handle | tr -d '\r'; }
claimed() {
  alive
  [ "$(handles)" != "$unclaimed" ]
}
before=$(places)
unclaimed=$(handles)
grep -q '^,Collapsed,Y,Y,640,90,220,160$' <<<"$before" ||
  fail "the notes are not in the table: $before"
# The welcome note of the first native start keeps the place the program chose for it, not the
# 0,0 at which Qt reports every native window.
grep -q '^,Welcome to Tackvelle,Y,N,' <<<"$before" || fail "no welcome note: $before"
! grep -q '^,Welcome to Tackvelle,Y,N,0,0,' <<<"$before" ||
  fail "the welcome note was stored at 0,0"
start_in_session native "${session[@]}"
wait_until 20 "the native start with notes" tables_open
[ "$(platform_of "$app_pid")" = wayland ] || fail "the notes' run is on $(platform_of "$app_pid")"
wait_until 20 "the note windows" claimed
sleep 5
alive
shut_down "${session[@]}"
after=$(places)
[ "$after" = "$before" ] || fail "the notes' places changed on Wayland without anybody moving them:
before:
$before
after:
$after"
log "Wayland without an X server: every note kept its place and size"

# 5. A session with weston's own XWayland (the xwayland package): the program runs on X there too.
# (Whether notes keep their places is the window manager's affair; weston's places every X window
# itself, which is why the places are checked on Xvfb above.)
if command -v Xwayland >/dev/null; then
  stop_pid "$weston_pid"
  XDG_RUNTIME_DIR=$work/run weston --backend=headless-backend.so --socket=tackvelle-wl \
    --idle-time=0 --xwayland >"$work/weston-xwayland.log" 2>&1 &
  weston_pid=$!
  wait_until 15 "weston's XWayland" grep -q 'xserver listening on display' "$work/weston-xwayland.log"
  xwayland_display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston-xwayland.log" | head -n 1)
  wait_until 15 "weston's socket" test -S "$work/run/tackvelle-wl"
  start_in_session realxwayland "${session[@]}" DISPLAY="$xwayland_display"
  wait_until 30 "the start under weston's XWayland" tables_open
  [ "$(platform_of "$app_pid")" = xcb ] ||
    fail "with weston's XWayland the program runs on $(platform_of "$app_pid")"
  shut_down "${session[@]}" DISPLAY="$xwayland_display"
  log "weston's XWayland ($xwayland_display): runs on X"
else
  log "weston's XWayland: skipped, the xwayland package is not installed"
fi

log "all checks passed"
