#!/usr/bin/env bash
# The X server ends under the running client: the client ends by itself through its orderly
# shut-down with the exit code of a fatal error (-1), logs the loss once, saves its settings and
# leaves no crash report. Usage: displaylost.sh <vemrix> <area work dir>
# The time bounds only guard against hangs.
set -u
vemrix=$(readlink -f "$1")
workdir=$2
tmp=$(mktemp -d)
xvfb_pid=
client_pid=
cleanup() {
  [ -n "$client_pid" ] && kill -KILL "$client_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill -KILL "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/out.log" ] && tail -40 "$tmp/out.log"; exit 1; }

command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }

# Mesa's driver keeps allocations that it frees only when it is unloaded with the display: the
# display is never closed here, so leaks are checked by the unit tests.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
export LIBGL_ALWAYS_SOFTWARE=1

cp -r "$workdir" "$tmp/work"
# The areas' shared scripts, beside the copy as beside the area: an area finds them at ../common.
cp -r "$workdir/../common" "$tmp/common"
mkdir "$tmp/out"
exec 3< <(Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
read -r -t 30 _ xvfb_pid <&3 || fail "Xvfb did not start"
read -r -t 30 display <&3 || fail "Xvfb gave no display"
export DISPLAY=":$display"

(cd "$tmp/work" && exec "$vemrix" "--probe-out=$tmp/out" >"$tmp/out.log" 2>&1) &
client_pid=$!
limit=$((SECONDS + 120))
until grep -q "AREA DISPLAY READY" "$tmp/out.log"; do
  kill -0 "$client_pid" 2>/dev/null || fail "the client ended before its window was shown"
  [ $SECONDS -lt $limit ] || fail "the client did not get ready within 120 s"
  sleep 0.1
done

# Killed hard, as a crashed or closed server goes: no goodbye on the connection.
kill -KILL "$xvfb_pid"
wait_for() { while kill -0 "$1" 2>/dev/null && [ $SECONDS -lt $limit ]; do sleep 0.1; done; }
limit=$((SECONDS + 30))
wait_for "$xvfb_pid"
xvfb_pid=
limit=$((SECONDS + 120))
wait_for "$client_pid"
kill -0 "$client_pid" 2>/dev/null && fail "the client did not end within 120 s of losing its display"
wait "$client_pid"
code=$?
client_pid=
[ -n "${VEMRIX_SHOW_LOG:-}" ] && cat "$tmp/out.log"

! grep -q "AddressSanitizer\|runtime error:\|LeakSanitizer" "$tmp/out.log" || fail "a sanitizer reported a fault"
[ $code -eq 255 ] || fail "exit code $code, expected 255 (-1); above 128 means a signal ended it"
! grep -q "CHECK FAILED" "$tmp/out.log" || fail "a check failed"
grep -q "AREA PASS" "$tmp/out.log" || fail "the orderly shut-down did not run (no onTerminate)"
lost="The connection to the X display was lost; the application ends"
[ "$(grep -c "$lost" "$tmp/out.log")" -eq 1 ] || fail "the loss is not logged exactly once on the console"
[ "$(grep -c "$lost" "$tmp/out/area.log")" -eq 1 ] || fail "the loss is not logged exactly once in the log file"
! grep -q "XIO:" "$tmp/out.log" || fail "Xlib's own fatal report was printed"
[ ! -e "$tmp/work/crashreport.log" ] || fail "a crash report was written"
grep -qx "lost: saved at the end" "$tmp/out/settings.ztml" || fail "the settings were not saved: $(cat "$tmp/out/settings.ztml")"
echo "PASS"
