#!/usr/bin/env bash
# The program under a real X display, driven the way a person drives it: notes made through the
# tray icon (with trayer as the tray) and through the window of a desktop without a
# tray, text typed into them, the program killed, started again and shut down through its menu;
# then the properties dialog, the configuration dialog, the Notes & Reminders window and an alarm
# window, each with its picture; the same program on a German desktop, pictured too.
#
# Usage: scripts/smoke.sh [SCREENSHOT_FOLDER]
#   TACKVELLE_BIN  the program (default build/app/tackvelle)
#   QXDBF          the table tool (default: tools/qxdbf/qxdbf of the program's build folder)
#   TACKVELLE_DATA passed on to the program when set; otherwise it finds the build's data files
#                  beside itself, as it does for a user
# Exits 0 when every check passed, 1 with a message on the first that failed, 77 when there is
# no Xvfb to run on. The screenshots (PNG) go to SCREENSHOT_FOLDER, by default the folder
# smoke-screens of the program's build folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${TACKVELLE_BIN:-$root/build/app/tackvelle}
build_dir=$(cd "$(dirname "$bin")/.." 2>/dev/null && pwd || echo "$root/build")
qxdbf=${QXDBF:-$build_dir/tools/qxdbf/qxdbf}
shots=${1:-$build_dir/smoke-screens}

started_ns=$(date +%s%N)
log() { printf 'smoke: [%5.1fs] %s\n' "$(( ($(date +%s%N) - started_ns) / 100000000 ))e-1" "$*"; }
fail() {
  printf 'smoke: FAILED: %s\n' "$*" >&2
  if [ -n "${DISPLAY:-}" ] && [ -n "${shots:-}" ] && import -window root "$shots/failure.png" 2>/dev/null; then
    printf 'smoke: the screen at the failure: %s\n' "$shots/failure.png" >&2
  fi
  if [ -n "${app_log:-}" ] && [ -s "$app_log" ]; then
    printf 'smoke: the program printed (%s):\n' "$app_log" >&2
    tail -n 20 "$app_log" | sed 's/^/  | /' >&2
  fi
  exit 1
}

if ! command -v Xvfb >/dev/null; then
  echo "smoke: SKIPPED: Xvfb is not installed (scripts/bootstrap.sh installs it)"
  exit 77
fi
for tool in trayer xdotool xwininfo xprop import; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/bootstrap.sh installs it)"
done
[ -x "$bin" ] || fail "no program at $bin (set TACKVELLE_BIN)"
[ -x "$qxdbf" ] || fail "no qxdbf at $qxdbf (set QXDBF)"

# Only the display started here is ever used.
unset DISPLAY
work=$(mktemp -d "${TMPDIR:-/tmp}/tackvelle-smoke.XXXXXX")
mkdir -p "$shots"
mkdir -m 0700 "$work/run"
rm -f "$shots/failure.png"
printf 'leak:libdbus-1.so\n' >"$work/lsan.supp"
chmod 700 "$work/run"
xvfb_pid='' tray_pid='' app_pid='' app_log=''

# shellcheck source=processes.sh
source "$root/scripts/processes.sh"
cleanup() {
  local status=$?
  stop_pid "$app_pid"
  stop_pid "$tray_pid"
  stop_pid "$xvfb_pid"
  if [ "$status" -eq 0 ] || [ -z "${KEEP_SMOKE:-}" ]; then
    rm -rf "$work"
  else
    echo "smoke: kept $work" >&2
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now_ns() { date +%s%N; }

# Runs the command until it succeeds; fails the test after LIMIT seconds.
wait_until() {
  local limit=$1 what=$2
  shift 2
  local end=$(($(now_ns) + limit * 1000000000))
  until "$@"; do
    [ "$(now_ns)" -lt "$end" ] || fail "waited ${limit}s for $what"
    sleep 0.1
  done
}

# --- the display ----------------------------------------------------------------------------------

# Xvfb picks a free display number itself and writes it to fd 3 once it accepts clients. It must
# not reset when its last client goes (between two rounds): while it resets, it refuses the next.
Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display_ready() {
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
  grep -q '^[0-9]' "$work/display" 2>/dev/null
}
wait_until 15 "Xvfb to start" display_ready
export DISPLAY=":$(head -n 1 "$work/display")"
log "Xvfb on $DISPLAY"

screenshot() {
  import -window root "$shots/$1.png" || fail "screenshot $1.png could not be taken"
  log "screenshot $shots/$1.png"
}

# --- the program's windows ------------------------------------------------------------------------

# Viewable top-level windows of the program of one kind, one id a line: "note" (the notes are
# tool windows), "main" (the window without a tray, a normal one) or "menu" (popup menus, which the
# X server places for the program without a window manager: override-redirect).
windows_of() {
  local kind=$1 id info type
  for id in $(xwininfo -root -children | awk '/"Tackvelle": \("tackvelle" "Tackvelle"\)/ {print $1}'); do
    info=$(xwininfo -id "$id" 2>/dev/null) || continue
    grep -q 'Map State: IsViewable' <<<"$info" || continue
    type=$(xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | sed -n 's/.*= _NET_WM_WINDOW_TYPE_\([A-Z_]*\).*/\1/p')
    if grep -q 'Override Redirect State: yes' <<<"$info"; then
      [ "$kind" = menu ] && [ "$type" != TOOLTIP ] && echo "$id"
    else
      case "$kind:$type" in
        note:UTILITY | main:NORMAL) echo "$id" ;;
      esac
    fi
  done
  return 0
}
note_windows() { windows_of note; }
count_is() { [ "$(windows_of "$1" | wc -l)" -eq "$2" ]; }

# "X Y WIDTH HEIGHT" of a window on the screen.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                           /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}
# Clicks BUTTON (1 left, 3 right) at (DX, DY) inside a window; negative offsets count from the
# right or bottom edge; without offsets at the centre.
click_in() {
  local id=$1 button=$2 x y w h
  read -r x y w h < <(geometry "$id")
  local dx=${3:-$((w / 2))} dy=${4:-$((h / 2))}
  [ "$dx" -lt 0 ] && dx=$((w + dx))
  [ "$dy" -lt 0 ] && dy=$((h + dy))
  xdotool mousemove $((x + dx)) $((y + dy)) click "$button"
}
# The placements of the note windows, sorted, one "X Y WIDTH HEIGHT" a line.
note_placements() {
  local id
  for id in $(note_windows); do geometry "$id"; done | sort
}
# The one note window in the list AFTER that is not in BEFORE.
new_window() {
  comm -13 <(echo "$1" | sort) <(echo "$2" | sort) | head -n 1
}

app_running() { [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; }
app_ended() { ! app_running; }
alive_and() {
  app_running || fail "the program ended unexpectedly"
  "$@"
}

# What a round adds to the program's environment (VARIABLE=VALUE words).
extra_env=()
# Starts the program on data folder HOME, its output appended to LOG. A clean environment keeps
# a desktop session's tray, theme and message bus out of the test.
start_program() {
  local home=$1
  app_log=$2
  local env=(PATH="$PATH" HOME="$work" LANG="${LANG:-C.UTF-8}" DISPLAY="$DISPLAY"
             XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb TACKVELLE_HOME="$home")
  [ -n "${TACKVELLE_DATA:-}" ] && env+=(TACKVELLE_DATA="$TACKVELLE_DATA")
  # A build with the sanitizers keeps their options; the leak checker is told about what the
  # system's libraries keep until the end (libdbus, which Qt asks about a tray on the bus).
  local v
  for v in ASAN_OPTIONS UBSAN_OPTIONS; do
    [ -n "${!v:-}" ] && env+=("$v=${!v}")
  done
  env+=("LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp")
  env -i "${env[@]}" ${extra_env[@]+"${extra_env[@]}"} "$bin" >>"$app_log" 2>&1 &
  app_pid=$!
}

# Ends the program with SIGKILL, as a crash or a power cut would.
kill_program() {
  kill -9 "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=''
}

# Waits for the program to end by itself and checks that it ended well.
wait_program_end() {
  wait_until 20 "the program to end after its shutdown" app_ended
  local code=0
  wait "$app_pid" || code=$?
  app_pid=''
  [ "$code" -eq 0 ] || fail "the program ended with status $code after its shutdown"
}

# --- the data folder --------------------------------------------------------------------------

terminated_ok() {
  sed -n 's/^TerminatedOK=//p' "$1/config.cfg" 2>/dev/null | tr -d '\r' | tail -n 1
}
expect_terminated_ok() {
  local got
  got=$(terminated_ok "$1")
  [ "$got" = "$2" ] || fail "config.cfg says TerminatedOK=${got:-<missing>}, expected $2 ($3)"
}

# "SHOWING,NOTEBOARD" of every record, deleted ones too (with a leading '*').
note_records() {
  "$qxdbf" list "$1/notes.dbf" --all --fields showing,noteboard | tail -n +2 | tr -d '\r'
}
memo_of() {
  "$qxdbf" memo "$1/notes.dbf" "$2" memo
}
memo_has() {
  memo_of "$1" "$2" 2>/dev/null | grep -qF -- "$3"
}

# Checks the production indexes of the three tables against their tables.
check_indexes() {
  local table out
  for table in notes Trash defaults; do
    out=$("$qxdbf" check "$1/$table.dbf" 2>&1) || fail "qxdbf check $table.dbf ($2): $out"
  done
}
# After an unclean end the three index files are thrown away and made anew: each must be newer
# than MARKER (a file touched right after the kill).
check_indexes_rebuilt() {
  local home=$1 marker=$2 index
  for index in notes.mdx Trash.mdx defaults.mdx; do
    [ -f "$home/$index" ] || fail "$index was not made again after the kill"
    [ "$home/$index" -nt "$marker" ] || fail "$index is older than the kill: it was not rebuilt"
  done
  check_indexes "$home" "after the restart"
}

# Types TEXT into note window ID and waits for the note's autosave to put it into record RECNO.
type_into_note() {
  local home=$1 id=$2 recno=$3 text=$4
  timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  xdotool type --delay 25 -- "$text"
  # The note saves itself about two seconds after the last key.
  wait_until 10 "the typed text \"$text\" to reach the memo of record $recno" \
    alive_and memo_has "$home" "$recno" "$text"
}

# The checks after a SIGKILL: the unclean end is on record, the restart rebuilds the indexes and
# brings back every showing note, with its text, where it was.
kill_restart_check() {
  local round=$1 home=$2 expected_records=$3 placements=$4
  shift 4
  # remaining arguments: RECNO TEXT pairs
  expect_terminated_ok "$home" 0 "while the program runs"
  kill_program
  expect_terminated_ok "$home" 0 "after the kill"
  local marker=$work/$round.killed
  sleep 0.02
  touch "$marker"
  log "$round: killed with SIGKILL, starting again"

  start_program "$home" "$work/$round-2.log"
  local count
  count=$(echo "$expected_records" | grep -c '^,Y,')
  wait_until 20 "$count note windows after the restart" alive_and count_is note "$count"
  check_indexes_rebuilt "$home" "$marker"
  local records
  records=$(note_records "$home")
  [ "$records" = "$expected_records" ] ||
    fail "notes.dbf after the restart holds (SHOWING,NOTEBOARD):"$'\n'"$records"$'\n'"expected:"$'\n'"$expected_records"
  while [ $# -gt 0 ]; do
    memo_has "$home" "$1" "$2" || fail "record $1 lost its text \"$2\" across the kill: $(memo_of "$home" "$1" | head -c 400)"
    shift 2
  done
  local now
  now=$(note_placements)
  [ "$now" = "$placements" ] ||
    fail "the notes came back at other places:"$'\n'"$now"$'\n'"before the kill:"$'\n'"$placements"
  sleep 0.3  # let the windows paint before the picture
  screenshot "$round-2-restarted"
  log "$round: $count notes back with their text, indexes rebuilt and consistent"
}

# The checks after a clean shutdown.
after_shutdown_check() {
  local round=$1 home=$2 expected_records=$3
  expect_terminated_ok "$home" 1 "after the shutdown"
  check_indexes "$home" "after the shutdown"
  local records
  records=$(note_records "$home")
  [ "$records" = "$expected_records" ] ||
    fail "notes.dbf after the shutdown holds:"$'\n'"$records"$'\n'"expected:"$'\n'"$expected_records"
  log "$round: shut down cleanly, TerminatedOK=1"
}

# A first start shows a welcome note (record 1): its text is checked (for WORDS, by default the
# English name of Notes & Reminders), its picture taken as SHOT when given, and it is hidden with
# its own button, as a newcomer would once it is read.
dismiss_welcome() {
  local home=$1 shot=${2:-} words=${3:-Notes & Reminders} id
  wait_until 20 "the welcome note of a first start" alive_and count_is note 1
  id=$(note_windows)
  wait_until 10 "the welcome note's text in record 1" alive_and memo_has "$home" 1 "$words"
  if [ -n "$shot" ]; then
    sleep 0.5
    screenshot "$shot"
  fi
  click_in "$id" 1 -7 7
  wait_until 10 "the welcome note to hide" alive_and count_is note 0
  [ "$(note_records "$home")" = ',N,1' ] || fail "the hidden welcome note is stored as $(note_records "$home")"
}

# --- round 1: a desktop with a tray ---------------------------------------------------------------

# trayer sits at the bottom centre, where none of the templates puts a note.
trayer --edge bottom --align center --widthtype pixel --width 120 --heighttype pixel --height 24 \
  --SetDockType true --transparent false >"$work/trayer.log" 2>&1 &
tray_pid=$!
tray_panel() { xwininfo -root -children | awk '/\("panel" "trayer"\)/ {print $1; exit}'; }
tray_ready() {
  kill -0 "$tray_pid" 2>/dev/null || fail "trayer did not start: $(tail -n 3 "$work/trayer.log")"
  [ -n "$(tray_panel)" ]
}
wait_until 10 "trayer's panel" tray_ready

# The program's icon window, embedded in trayer's panel, once it is shown.
tray_icon() {
  local panel id
  panel=$(tray_panel)
  [ -n "$panel" ] || return 0
  id=$(xwininfo -tree -id "$panel" | awk '/\("tackvelle" "Tackvelle"\)/ {print $1; exit}')
  [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
  return 0
}
has_tray_icon() { [ -n "$(tray_icon)" ]; }

# Right-clicks the tray icon and waits for its menu.
open_tray_menu() {
  click_in "$(tray_icon)" 3
  wait_until 10 "the tray menu" alive_and count_is menu 1
}
# The row of template N in the template menus, which show only the templates that are set, and
# the number of rows: "ROW COUNT", ROW from 0.
template_row() {
  "$qxdbf" list "$1/defaults.dbf" --fields desc | tail -n +2 | tr -d '\r' |
    awk -v n="$2" '!/^"?Template [0-9]+ - Not Set"? *$/ { if (NR == n) { row = count + 0; found = 1 }; count++ }
                   END { if (!found) exit 1; print row, count }'
}
# Clicks template N in the open template menu MENU, whose rows share its height.
click_template() {
  local home=$1 menu=$2 n=$3 row count h
  read -r row count < <(template_row "$home" "$n") || fail "template $n is not set"
  read -r _ _ _ h < <(geometry "$menu")
  click_in "$menu" 1 50 $((h * (2 * row + 1) / (2 * count)))
}
# Waits for a note more than the windows in BEFORE and prints its window.
new_note_window() {
  local before=$1 what=$2
  wait_until 15 "$what" alive_and count_is note $(($(echo -n "$before" | grep -c .) + 1))
  new_window "$before" "$(note_windows)"
}
# Tray menu > New Note, its first item: waits for the template submenu and prints its window.
open_tray_templates() {
  local menu
  open_tray_menu
  menu=$(windows_of menu)
  click_in "$menu" 1 50 10
  wait_until 10 "the New Note submenu" alive_and count_is menu 2
  windows_of menu | grep -vx "$menu"
}
# Tray menu > New Note > template N; prints the new note's window.
tray_new_note() {
  local home=$1 n=$2 before submenu
  before=$(note_windows)
  submenu=$(open_tray_templates)
  click_template "$home" "$submenu" "$n"
  new_note_window "$before" "a note from template $n"
}

tray_home=$work/tray-home
log "tray: starting the program with trayer as the tray"
start_program "$tray_home" "$work/tray-1.log"
wait_until 20 "the tray icon to be embedded in trayer" alive_and has_tray_icon
[ -z "$(windows_of main)" ] || fail "with a tray the program showed a window of its own"
expect_terminated_ok "$tray_home" 0 "while the program runs"

# A double click on the icon makes a note from template 1 at once, once the start-up step has
# opened the tables (the icon comes before it).
tables_made() { [ -f "$tray_home/notes.mdx" ] && [ -f "$tray_home/Trash.mdx" ]; }
wait_until 20 "the tables of a first start" alive_and tables_made
dismiss_welcome "$tray_home" tray-0-first-start
sleep 0.5
click_in "$(tray_icon)" 1
xdotool click 1
yellow=$(new_note_window "" "a note after a double click on the tray icon")
log "tray: double click made note window $yellow"
todo=$(tray_new_note "$tray_home" 2)
log "tray: New Note > To Do List made note window $todo"

# The menu as a person sees it, then one more note through it.
before=$(note_windows)
submenu=$(open_tray_templates)
screenshot tray-0-menu
click_template "$tray_home" "$submenu" 4
journal=$(new_note_window "$before" "the Journal Entry note")
log "tray: New Note > Journal Entry made note window $journal"

type_into_note "$tray_home" "$yellow" 2 "smoke test yellow note"
type_into_note "$tray_home" "$todo" 3 "buy oat milk"
tray_records=$',N,1\n,Y,1\n,Y,2\n,Y,4'
[ "$(note_records "$tray_home")" = "$tray_records" ] ||
  fail "notes.dbf holds (SHOWING,NOTEBOARD): $(note_records "$tray_home")"
placements=$(note_placements)
screenshot tray-1-created

kill_restart_check tray "$tray_home" "$tray_records" "$placements" \
  2 "smoke test yellow note" 3 "buy oat milk"
wait_until 10 "the tray icon after the restart" alive_and has_tray_icon

# Tray menu > Shut Down Tackvelle, its last item.
open_tray_menu
click_in "$(windows_of menu)" 1 50 -10
wait_program_end
after_shutdown_check tray "$tray_home" "$tray_records"

stop_pid "$tray_pid"
tray_pid=''
no_tray_panel() { [ -z "$(tray_panel)" ]; }
wait_until 10 "trayer to go" no_tray_panel

# --- round 2: a desktop without a tray ------------------------------------------------------------

# The window without a tray has a button for every action of the tray menu.
buttons=9
# The vertical centres of its buttons, top to bottom: a pixel column left of the captions meets
# each button's frame twice, as a line darker than the window's background.
button_centres() {
  local id=$1 h
  read -r _ _ _ h < <(geometry "$id")
  import -window "$id" png:- | convert png:- -crop "1x$h+20+0" -depth 8 -colorspace Gray txt:- |
    awk -v n_buttons="$buttons" 'NR > 1 {
           v = $NF; gsub(/[^0-9]/, "", v); y = $1; sub(/^[0-9]+,/, "", y); sub(/:.*/, "", y)
           if (NR == 2) bg = v
           dark = bg - v > 40
           if (dark && !was) edge[n++] = y
           was = dark
         }
         END { if (n != 2 * n_buttons) exit 1; for (i = 0; i < n; i += 2) print int((edge[i] + edge[i + 1]) / 2) }'
}
# Clicks button INDEX of the window without a tray: 0 New Note, 1 Notes & Reminders, 2 Find
# Note, 3 Hide All Notes, 4 Import Notes, 5 Help, 6 About, 7 Configure, 8 Shut Down Tackvelle.
click_button() {
  local main=$1 index=$2 x y w h centres
  read -r x y w h < <(geometry "$main")
  centres=($(button_centres "$main")) || true
  [ "${#centres[@]}" -eq "$buttons" ] || fail "the $buttons buttons could not be found in the window $main"
  xdotool mousemove $((x + w / 2)) $((y + centres[index])) click 1
}
# New Note button > template N; prints the new note's window.
button_new_note() {
  local home=$1 main=$2 n=$3 before
  before=$(note_windows)
  click_button "$main" 0
  wait_until 10 "the template menu of the New Note button" alive_and count_is menu 1
  click_template "$home" "$(windows_of menu)" "$n"
  new_note_window "$before" "a note from template $n"
}

plain_home=$work/plain-home
log "notray: starting the program on a desktop without a tray"
start_program "$plain_home" "$work/notray-1.log"
wait_until 20 "the window without a tray" alive_and count_is main 1
main=$(windows_of main)
[ "$(xprop -id "$main" WM_NAME | sed 's/.*= //')" = '"Tackvelle"' ] || fail "the window is not titled Tackvelle"
dismiss_welcome "$plain_home"

shopping=$(button_new_note "$plain_home" "$main" 5)
log "notray: New Note > Shopping List made note window $shopping"
yellow=$(button_new_note "$plain_home" "$main" 1)
log "notray: New Note > Yellow Note made note window $yellow"
type_into_note "$plain_home" "$shopping" 2 "apples and pears"
type_into_note "$plain_home" "$yellow" 3 "call the dentist"
plain_records=$',N,1\n,Y,5\n,Y,1'
[ "$(note_records "$plain_home")" = "$plain_records" ] ||
  fail "notes.dbf holds (SHOWING,NOTEBOARD): $(note_records "$plain_home")"
placements=$(note_placements)
screenshot notray-1-created

kill_restart_check notray "$plain_home" "$plain_records" "$placements" \
  2 "apples and pears" 3 "call the dentist"
wait_until 10 "the window without a tray after the restart" alive_and count_is main 1

click_button "$(windows_of main)" 8  # Shut Down Tackvelle
wait_program_end
after_shutdown_check notray "$plain_home" "$plain_records"

# --- round 3: the dialogs and an alarm -------------------------------------------------------------

# The program's viewable window titled TITLE, if there is one.
titled() {
  local id
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    xprop -id "$id" WM_CLASS 2>/dev/null | grep -q '"tackvelle"' && { echo "$id"; return 0; }
  done
  return 0
}
has_titled() { [ -n "$(titled "$1")" ]; }
# How many of the program's windows titled TITLE show.
count_titled() {
  local id n=0
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    xprop -id "$id" WM_CLASS 2>/dev/null | grep -q '"tackvelle"' && n=$((n + 1))
  done
  echo "$n"
}
titled_count_is() { [ "$(count_titled "$1")" -eq "$2" ]; }
# Waits for the window titled TITLE, lets it paint and takes its picture as NAME.
picture_of() {
  wait_until 15 "the window \"$1\"" alive_and has_titled "$1"
  sleep 0.5
  screenshot "$2"
}
# Escape in the window titled TITLE (a dialog's Cancel); waits until it is gone.
escape_from() {
  local id
  id=$(titled "$1")
  timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  xdotool key Escape
  no_titled() { ! has_titled "$1"; }
  wait_until 10 "the window \"$1\" to close" alive_and no_titled "$1"
}

dialog_home=$work/dialog-home
log "dialogs: a first start makes the tables"
start_program "$dialog_home" "$work/dialogs-1.log"
wait_until 20 "the window without a tray" alive_and count_is main 1
dismiss_welcome "$dialog_home"
click_button "$(windows_of main)" 8
wait_program_end

# Two notes whose reminders come every day at midnight, so they are due together at the
# program's first check, a minute after the start; one of them and a collapsed note have a
# 12-point caption.
today=$(date +%Y-%m-%d)
printf '%s\n%s\n%s\n%s\n' \
  'desc,showing,noteboard,left,top,width,height,color,capfontnam,capfontsiz,capfontcol,datecreate,alarmact,alarmtype,alarmdate,alarmtime,expires,minimized,stayontop,memo' \
  "Call the garage,Y,1,560,120,220,160,10092543,MS Sans Serif,8,0,$today,Y,1,$today,0:0,N,N,N,ask about the tyres" \
  "Pay the rent before Friday and keep the receipt,Y,1,560,320,260,160,10092543,DejaVu Sans,12,0,$today,Y,1,$today,0:0,N,N,N,transfer from the savings account" \
  "Collapsed with a large caption,Y,1,560,520,240,160,16777164,DejaVu Sans,12,0,$today,N,0,$today,0:0,N,Y,N,hidden under its caption" |
  "$qxdbf" append "$dialog_home/notes.dbf" || fail "the reminder notes could not be appended"
check_indexes "$dialog_home" "after appending the reminder notes"

start_program "$dialog_home" "$work/dialogs-2.log"
wait_until 20 "the three note windows" alive_and count_is note 3
wait_until 10 "the window without a tray" alive_and count_is main 1
main=$(windows_of main)
sleep 0.5
screenshot dialogs-0-large-captions

# The note's menu > Note Properties...
click_in "$(note_windows | head -n 1)" 3 60 6
wait_until 10 "the note's menu" alive_and count_is menu 1
click_in "$(windows_of menu)" 1 50 10
picture_of "Note Properties" dialogs-1-properties
escape_from "Note Properties"

click_button "$main" 7  # Configure...
picture_of "Configure Tackvelle" dialogs-2-configure
escape_from "Configure Tackvelle"

click_button "$main" 1  # Notes & Reminders...
picture_of "Notes & Reminders" dialogs-3-notes-and-reminders
# Ctrl+F and two words, one from a caption and one from its text: the grid narrows to that note,
# and the word in its text is highlighted below.
reminders=$(titled "Notes & Reminders")
timeout 5 xdotool windowfocus --sync "$reminders" 2>/dev/null || xdotool windowfocus "$reminders"
xdotool key ctrl+f
xdotool type --delay 25 -- "garage tyres"
sleep 0.5
screenshot dialogs-3b-search

# The reminder check runs once a minute; the two alarms due together open one below the other.
wait_until 75 "the two alarm windows" alive_and titled_count_is "Note Alarm" 2
sleep 0.5
screenshot dialogs-4-alarms
fired=$("$qxdbf" list "$dialog_home/notes.dbf" --fields datealmact | tail -n +2 | tr -d '\r' | grep -c "^$today\$")
[ "$fired" = 2 ] || fail "the alarms did not record their day: $fired of 2 records hold DATEALMACT $today"

# Shut Down Tackvelle, with the alarms and Notes & Reminders open; there is no window manager to
# bring the window without a tray back to the front when it is clicked.
xdotool windowraise "$main"
sleep 0.3
click_button "$main" 8
wait_program_end
expect_terminated_ok "$dialog_home" 1 "after the shutdown with the dialogs open"
check_indexes "$dialog_home" "after the shutdown with the dialogs open"
log "dialogs: properties, configuration, Notes & Reminders and the alarm shown; shut down cleanly"

# --- round 3b: a screen of two device pixels per pixel ----------------------------------------------

# The first start's welcome note, its menu and the window without a tray at twice the size: the
# glyphs, texts and icons drawn for the dense screen, not enlarged.
hidpi_home=$work/hidpi-home
log "hidpi: a first start with QT_SCALE_FACTOR=2"
extra_env=(QT_SCALE_FACTOR=2)
start_program "$hidpi_home" "$work/hidpi-1.log"
wait_until 20 "the welcome note at twice the size" alive_and count_is note 1
wait_until 10 "the window without a tray at twice the size" alive_and count_is main 1
read -r _ _ w _ < <(geometry "$(windows_of main)")
[ "$w" -ge 400 ] || fail "the window without a tray is $w pixels wide at twice the size"
click_in "$(note_windows)" 3 -90 12
wait_until 10 "the welcome note's menu" alive_and count_is menu 1
sleep 0.5
screenshot hidpi-1-note-and-menu
xdotool key Escape
kill -TERM "$app_pid"
wait_program_end
extra_env=()
log "hidpi: the welcome note, its menu and the window without a tray drawn at twice the size"

# --- round 3c: the program in German --------------------------------------------------------------

# A German desktop: the welcome note, a note's menu and Notes & Reminders in German.
german_home=$work/german-home
log "german: a first start with LANG=de_DE.UTF-8 on a desktop without a tray"
LANG=de_DE.UTF-8 start_program "$german_home" "$work/german-1.log"
wait_until 20 "the window without a tray" alive_and count_is main 1
dismiss_welcome "$german_home" german-1-welcome "Notizen & Erinnerungen"
main=$(windows_of main)
note=$(button_new_note "$german_home" "$main" 1)
click_in "$note" 3 60 6
wait_until 10 "the note's menu" alive_and count_is menu 1
sleep 0.5
screenshot german-2-note-menu
xdotool key Escape
wait_until 10 "the note's menu to close" alive_and count_is menu 0
click_button "$main" 1  # Notizen & Erinnerungen ...
picture_of "Notizen & Erinnerungen" german-3-notes-and-reminders
xdotool windowraise "$main"
sleep 0.3
click_button "$main" 8  # Tackvelle beenden
wait_program_end
expect_terminated_ok "$german_home" 1 "after the shutdown in German"
log "german: the welcome note, a note's menu and Notes & Reminders shown in German"

# --- round 4: the program's endings ---------------------------------------------------------------

# A kill half a second after the last key: the recovery file brings the words back, and the start
# says so in a message box (a dialog titled Tackvelle, beside the window without a tray).
end_home=$work/end-home
log "endings: a note typed into, then killed half a second after the last key"
start_program "$end_home" "$work/endings-1.log"
wait_until 20 "the window without a tray" alive_and count_is main 1
dismiss_welcome "$end_home"
main=$(windows_of main)
note=$(button_new_note "$end_home" "$main" 1)
type_into_note "$end_home" "$note" 2 "saved words"
xdotool type --delay 25 -- " quick words"
sleep 0.5
memo_has "$end_home" 2 "quick words" && fail "the autosave came before the kill: the round shows nothing"
kill_program
start_program "$end_home" "$work/endings-2.log"
restored_box() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Tackvelle$' 2>/dev/null); do
    [ "$id" = "$(windows_of main)" ] && continue
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG && { echo "$id"; return 0; }
  done
  return 0
}
has_restored_box() { [ -n "$(restored_box)" ]; }
wait_until 20 "the message that the note was restored" alive_and has_restored_box
screenshot endings-1-restored
box=$(restored_box)
timeout 5 xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
xdotool key Return
wait_until 20 "the restored words in the memo of record 2" alive_and memo_has "$end_home" 2 "quick words"
wait_until 20 "the note window after the restart" alive_and count_is note 1
log "endings: the words typed half a second before the kill came back"

# SIGTERM right after typing, as a logout sends it: the words are saved, the end is a clean one,
# and the next start repairs nothing.
note=$(note_windows)
timeout 5 xdotool windowfocus --sync "$note" 2>/dev/null || xdotool windowfocus "$note"
xdotool type --delay 25 -- " term words"
kill -TERM "$app_pid"
wait_program_end
memo_has "$end_home" 2 "term words" || fail "SIGTERM lost the words typed just before it"
expect_terminated_ok "$end_home" 1 "after SIGTERM"
check_indexes "$end_home" "after SIGTERM"
# A repair throws the index files away and makes new ones: new files, new inodes.
index_inode=$(stat -c %i "$end_home/notes.mdx")
start_program "$end_home" "$work/endings-3.log"
wait_until 20 "the note window after SIGTERM" alive_and count_is note 1
[ "$(stat -c %i "$end_home/notes.mdx")" = "$index_inode" ] ||
  fail "the start after SIGTERM rebuilt notes.mdx: it took the end for a crash"
log "endings: SIGTERM saved the words and ended cleanly; the next start repaired nothing"

# The X server goes away under the program: it saves and ends by itself.
note=$(note_windows)
timeout 5 xdotool windowfocus --sync "$note" 2>/dev/null || xdotool windowfocus "$note"
xdotool type --delay 25 -- " last words"
sleep 0.3
kill "$tray_pid" 2>/dev/null || true
stop_pid "$xvfb_pid"
xvfb_pid=''
unset DISPLAY
ended_in_time() { ! app_running; }
# Qt notices the lost connection when it next reads from it; on a machine busy with other tests
# that and the save can take a while.
wait_until 30 "the program to end with its display" ended_in_time
code=0
wait "$app_pid" || code=$?
app_pid=''
[ "$code" -eq 0 ] || fail "the program ended with status $code when its display went away"
memo_has "$end_home" 2 "last words" || fail "the end of the display lost the words typed just before it"
expect_terminated_ok "$end_home" 1 "after the display went away"
log "endings: the program saved and ended when its display went away"

log "all checks passed; screenshots in $shots"
