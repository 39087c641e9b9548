#!/usr/bin/env bash
# Runs the real client under a private Xvfb on the probe work directory and on bad input.
# Usage: integration.sh <vemrix> <probe work dir>
#        integration.sh <vemrix> <area work dir> area [exit code]
# An area may ask for the client's window (AREA FIND WINDOW), drive input with xdotool (AREA
# XDOTOOL), put text on or check the X clipboard (AREA CLIPBOARD), have the pixels of its
# screenshots checked (pixels.txt, see pngpixels.py) and a QR code in a screenshot decoded
# (qrcode.txt). VEMRIX_SHOW_LOG prints the client's log; VEMRIX_KEEP_OUT keeps its output;
# VEMRIX_ARGS adds arguments to the client's command line (area mode).
# In area mode the work directory's init.lua checks one area of the API and ends the program:
# the exit code (0 unless given) and "AREA PASS" are the verdict. The time bounds only guard against hangs.
set -u
vemrix=$1
workdir=$2
mode=${3:-probe}
expected_code=${4:-0}
tmp=$(mktemp -d)
xvfb_pid=
client_pid=
cleanup() {
  [ -n "$client_pid" ] && kill -KILL "$client_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/out.log" ] && tail -40 "$tmp/out.log"; exit 1; }

# Mesa's driver keeps allocations that it frees only when it is unloaded with the display,
# after which the leak check cannot tell them apart: leaks are checked by the unit tests.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
export LIBGL_ALWAYS_SOFTWARE=1

start_xvfb() {
  exec 3< <(Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
  read -r -t 30 _ xvfb_pid <&3 || fail "Xvfb did not start"
  read -r -t 30 display <&3 || fail "Xvfb gave no display"
  export DISPLAY=":$display"
}

if [ "$mode" = area ]; then
  # A copy: the area writes into its folders and must find them as shipped on every run.
  cp -r "$workdir" "$tmp/work"
  # The areas' shared scripts, beside the copy as beside the area: an area finds them at ../common.
  [ -d "$workdir/../common" ] && cp -r "$workdir/../common" "$tmp/common"
  vemrix=$(readlink -f "$vemrix")
  mkdir "$tmp/out"
  start_xvfb
  read -ra extra_args <<<"${VEMRIX_ARGS:-}"
  (cd "$tmp/work" && exec "$vemrix" "--probe-out=$tmp/out" "${extra_args[@]}" >"$tmp/out.log" 2>&1) &
  client_pid=$!
  answered=
  window_id=
  limit=$((SECONDS + 120))
  while [ $SECONDS -lt $limit ]; do
    kill -0 "$client_pid" 2>/dev/null || break
    # A fatal check leaves its message box open: the log tells at once.
    grep -q "CHECK FAILED" "$tmp/out.log" && fail "a check failed"
    # The area asks the display server for the windows of a title and their size. The title
    # arrives when the client's main thread gets to it: ask until a window has it.
    title=$(sed -n 's/.*AREA FIND WINDOW \(.*\)$/\1/p' "$tmp/out.log" | head -1)
    if [ -n "$title" ] && [ -z "$answered" ]; then
      windows=$(xdotool search --name "^$title\$")
      if [ -n "$windows" ]; then
        answered=1
        window_id=$(echo "$windows" | head -1)
        size=$(xdotool getwindowgeometry --shell "$(echo "$windows" | head -1)" | sed -n 's/^\(WIDTH\|HEIGHT\)=//p' | paste -sd x)
        printf '%s\n%s\n' "$(echo "$windows" | wc -l)" "$size" >"$tmp/out/found.tmp"
        mv "$tmp/out/found.tmp" "$tmp/out/windows-found"
      fi
    fi
    # Input for the area: "AREA XDOTOOL <n> <arguments>" runs "xdotool <arguments>" once, with %w
    # standing for the window found above; the file xdotool-<n> then holds xdotool's exit code.
    if [ -n "$window_id" ]; then
      while read -r request_id request_args; do
        [ -e "$tmp/out/xdotool-$request_id" ] && continue
        # shellcheck disable=SC2086 # the arguments are split as xdotool's command line
        xdotool ${request_args//%w/$window_id} >>"$tmp/xdotool.log" 2>&1
        echo $? >"$tmp/out/xdotool.tmp"
        mv "$tmp/out/xdotool.tmp" "$tmp/out/xdotool-$request_id"
      done < <(sed -n 's/.*AREA XDOTOOL \([0-9][0-9]*\) \(.*\)$/\1 \2/p' "$tmp/out.log")
    fi
    # The X clipboard for the area: "AREA CLIPBOARD <n> SET <text>" puts the text on it (xclip
    # keeps serving it until another owner takes it); "AREA CLIPBOARD <n> EXPECT <text>" reads it
    # and fails the area unless it holds exactly that text. A text may write a line break as \n.
    # The file clipboard-<n> then holds the text put or read.
    while IFS= read -r request; do
      # Split by hand: the text keeps its leading and trailing spaces.
      request_id=${request%% *}
      request=${request#* }
      request_kind=${request%% *}
      request_text=${request#* }
      [ -e "$tmp/out/clipboard-$request_id" ] && continue
      expected=$(printf '%b' "$request_text")
      if [ "$request_kind" = SET ]; then
        printf '%s' "$expected" | xclip -i -selection clipboard >/dev/null 2>>"$tmp/xclip.log" \
          || fail "clipboard $request_id: xclip could not take the clipboard"
        printf '%s' "$expected" >"$tmp/out/clipboard.tmp"
      else
        # The client answers from its window thread; the bound only guards against a hang.
        timeout 30 xclip -o -selection clipboard >"$tmp/out/clipboard.tmp" 2>>"$tmp/xclip.log"
        [ "$(cat "$tmp/out/clipboard.tmp")" = "$expected" ] \
          || fail "clipboard $request_id holds '$(cat "$tmp/out/clipboard.tmp")', expected '$expected'"
      fi
      mv "$tmp/out/clipboard.tmp" "$tmp/out/clipboard-$request_id"
    done < <(sed -n 's/.*AREA CLIPBOARD \([0-9][0-9]*\) \(SET\|EXPECT\) \(.*\)$/\1 \2 \3/p' "$tmp/out.log")
    sleep 0.1
  done
  kill -0 "$client_pid" 2>/dev/null && fail "the client did not end within 120 s"
  wait "$client_pid"
  code=$?
  client_pid=
  [ -n "${VEMRIX_SHOW_LOG:-}" ] && cat "$tmp/out.log"
  # To look at what an area wrote (its screenshots): VEMRIX_KEEP_OUT names a folder to copy it to.
  [ -n "${VEMRIX_KEEP_OUT:-}" ] && mkdir -p "$VEMRIX_KEEP_OUT" && cp -r "$tmp/out/." "$VEMRIX_KEEP_OUT/"
  [ $code -eq "$expected_code" ] || fail "exit code $code, expected $expected_code"
  ! grep -q "CHECK FAILED" "$tmp/out.log" || fail "a check failed"
  grep -q "AREA PASS" "$tmp/out.log" || fail "the area did not report its verdict"
  # An area with a pixels.txt has written a screenshot whose pixels it lists.
  if [ -f "$workdir/pixels.txt" ]; then
    python3 "$(dirname "$0")/pngpixels.py" "$tmp/out" "$workdir/pixels.txt" || fail "the screenshot's pixels differ"
  fi
  # An area with a qrcode.txt has written the screenshot named on its first line, holding one QR
  # code that must decode to the second line.
  if [ -f "$workdir/qrcode.txt" ]; then
    shot=$(sed -n 1p "$workdir/qrcode.txt")
    expected=$(sed -n 2p "$workdir/qrcode.txt")
    [ -f "$tmp/out/$shot" ] || fail "no screenshot $shot"
    decoded=$(zbarimg --raw -q "$tmp/out/$shot" 2>"$tmp/zbarimg.log") \
      || fail "zbarimg found no QR code in $shot: $(cat "$tmp/zbarimg.log")"
    [ "$decoded" = "$expected" ] || fail "the QR code reads '$decoded', expected '$expected'"
  fi
  # An area that keeps a log file (area.log) must find its verdict flushed there too.
  if [ -f "$tmp/out/area.log" ]; then
    grep -q "AREA PASS" "$tmp/out/area.log" || fail "the log file misses the verdict"
  fi
  echo "PASS"
  exit 0
fi

# Bad input: no "init.lua" in any candidate folder.
mkdir "$tmp/empty"
(cd "$tmp/empty" && timeout 60 "$vemrix" --help >"$tmp/empty.out" 2>"$tmp/empty.err")
code=$?
[ $code -ne 0 ] || fail "no work directory: exit code 0"
[ $code -ne 124 ] || fail "no work directory: timed out"
grep -q "Unable to find work directory, the application cannot be initialized." "$tmp/empty.err" "$tmp/empty.out" \
  || fail "no work directory: fatal text missing"
! grep -q "^Usage: " "$tmp/empty.out" || fail "usage printed before the work directory was found"

# Help with a work directory: the usage text and exit code 0, no window.
(cd "$workdir" && timeout 60 "$vemrix" -h >"$tmp/help.out" 2>"$tmp/help.err") || fail "help: exit code $?"
grep -q "^Usage: $vemrix \[options\]" "$tmp/help.out" || fail "help: usage text missing"

# The probe under Xvfb.
start_xvfb

mkdir "$tmp/out"
(cd "$workdir" && exec "$vemrix" "--probe-out=$tmp/out" >"$tmp/out.log" 2>&1) &
client_pid=$!

for _ in $(seq 600); do
  grep -q "PROBE READY" "$tmp/out.log" && break
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "PROBE READY" "$tmp/out.log" || fail "the probe never got ready"
kill -TERM "$client_pid"

# The console signal is kept by the probe's onClose; the window's close button then ends it.
for _ in $(seq 300); do
  grep -q "PROBE KEPT RUNNING" "$tmp/out.log" && break
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "PROBE KEPT RUNNING" "$tmp/out.log" || fail "the kept close request did not keep the client running"
# A second console signal is ignored for the rest of the run. Once the client's signal thread
# has taken it (it is no longer pending), a client that acted on it shows within a few passes.
kill -TERM "$client_pid"
taken=
for _ in $(seq 300); do
  pending=$(sed -n 's/^ShdPnd:[[:space:]]*//p' "/proc/$client_pid/status" 2>/dev/null)
  [ -n "$pending" ] || break
  [ $((16#$pending & 0x4000)) -eq 0 ] && taken=1 && break
  sleep 0.1
done
kill -0 "$client_pid" 2>/dev/null || fail "the second console signal ended the client"
[ -n "$taken" ] || fail "the second console signal was never taken"
sleep 0.5
kill -0 "$client_pid" 2>/dev/null || fail "the second console signal ended the client"
! grep -q "PROBE onClose 2" "$tmp/out.log" || fail "the second console signal was not ignored"
window=$(xdotool search --name "^Vemrix probe$" | head -1)
[ -n "$window" ] || fail "the client's window was not found"
python3 "$(dirname "$0")/closewindow.py" "$window" || fail "the close request could not be sent"

for _ in $(seq 300); do
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$client_pid" 2>/dev/null && fail "the client did not end within 30 s"
wait "$client_pid"
code=$?
client_pid=
[ $code -eq 0 ] || fail "exit code $code"
for line in "PROBE onClose 1" "PROBE KEPT RUNNING" "PROBE onClose 2" "PROBE onExit" "PROBE onTerminate"; do
  grep -q "$line" "$tmp/out.log" || fail "missing '$line'"
done
! grep -q "PROBE onClose 3" "$tmp/out.log" || fail "onClose fired more than twice"
! grep -q "CHECK FAILED" "$tmp/out.log" || fail "a check failed"

# The screenshot holds the red frame painted by the probe's screen shader.
[ -f "$tmp/out/probe.png" ] || fail "no screenshot"
python3 - "$tmp/out/probe.png" <<'PY' || fail "the screenshot is not the red frame"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat, width, height = 8, b"", 0, 0
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        assert depth == 8 and colour == 6, "expected 8-bit RGBA"
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
raw = zlib.decompress(idat)
stride = width * 4
prev = bytearray(stride)
for r in range(height // 2 + 1):
    s = r * (stride + 1)
    f = raw[s]
    cur = bytearray(raw[s + 1:s + 1 + stride])
    for i in range(stride):
        a = cur[i - 4] if i >= 4 else 0
        b = prev[i]
        c = prev[i - 4] if i >= 4 else 0
        if f == 1:
            cur[i] = (cur[i] + a) & 255
        elif f == 2:
            cur[i] = (cur[i] + b) & 255
        elif f == 3:
            cur[i] = (cur[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else (b if pb <= pc else c))) & 255
    prev = cur
line = prev
x = width // 2
pixel = tuple(line[x * 4:x * 4 + 4])
assert pixel == (255, 0, 0, 255), "centre pixel %r" % (pixel,)
PY
[ -n "${VEMRIX_SHOW_LOG:-}" ] && cat "$tmp/out.log"
echo "PASS"
