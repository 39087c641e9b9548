#!/usr/bin/env bash
# Runs one of the real client's game areas (default: game) against the test world of one version,
# started with the given world options: the world starts on free ports, the area learns them from
# world.lua, and integration.sh gives the verdict.
# Usage: gamearea.sh <vemrix> <version> [area [world option...]]
set -u
vemrix=$(readlink -f "$1")
version=$2
area=${3:-game}
shift $(($# < 3 ? $# : 3))
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
world_pid=
cleanup() {
  if [ -n "$world_pid" ]; then
    kill -TERM "$world_pid" 2>/dev/null
    wait "$world_pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
# The world's log without the pings that fill it.
fail() { echo "FAIL: $*"; [ -f "$tmp/world.log" ] && grep -v ' 0x1[DE]' "$tmp/world.log" | tail -40; exit 1; }

# The rat stands still, so that it never walks into the tiles the area walks to.
mkfifo "$tmp/ports"
(cd "$root/tests" && exec python3 -m gameworld --version "$version" --port 0 --login-port 0 \
  --monster-interval 0 --verbose --log "$tmp/world.log" "$@" >"$tmp/ports") &
world_pid=$!
read -r -t 30 ports <"$tmp/ports" || fail "the test world did not start"
field() { python3 -c 'import json, sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$ports" "$1"; }

mkdir "$tmp/areas"
cp -r "$here/areas/common" "$tmp/areas/"
# An area that is a module (a .ztmod file) runs inside a copy of the sample, which starts as shipped
# and loads it with its own modules; any other area is the work directory itself.
if compgen -G "$here/areas/$area/*.ztmod" >/dev/null; then
  workdir=$tmp/areas/sample
  cp -r "$root/sample" "$workdir"
  cp -r "$here/areas/$area" "$workdir/$area"
  # The screenshot's pixels are checked from the work directory's pixels.txt.
  if [ -f "$here/areas/$area/pixels.txt" ]; then cp "$here/areas/$area/pixels.txt" "$workdir/"; fi
  lua=$workdir/$area/world.lua
else
  workdir=$tmp/areas/$area
  cp -r "$here/areas/$area" "$workdir"
  lua=$workdir/world.lua
fi
cat >"$lua" <<LUA
world = { version = $version, host = "$(field host)", loginPort = $(field login_port), sampleDir = "$root/sample/" }
LUA
# An area with a user folder (user/) runs on a copy of it (--user-dir); every line of its saved.txt
# must then be in the settings file the client left there.
if [ -d "$here/areas/$area/user" ]; then
  cp -r "$here/areas/$area/user" "$tmp/user"
  export VEMRIX_ARGS="--user-dir=$tmp/user"
fi
# An area's args.txt adds client arguments, one a line; {login_port} stands for the world's.
if [ -f "$here/areas/$area/args.txt" ]; then
  export VEMRIX_ARGS="${VEMRIX_ARGS:-} $(sed "s/{login_port}/$(field login_port)/g" "$here/areas/$area/args.txt" | paste -sd ' ')"
fi
# The game area also fails on a server message the client left half read, and on a client
# message the world could not read (real servers end the session there).
[ "$area" = game ] && export VEMRIX_SHOW_LOG=1
"$here/integration.sh" "$vemrix" "$workdir/" area >"$tmp/client.log" 2>&1 \
  || { tail -60 "$tmp/client.log"; fail "the $area area failed against the $version world"; }
if [ "$area" = game ]; then
  if grep -E "Unhandled opcode|parse message exception" "$tmp/client.log"; then
    fail "the client left a message of the $version world unread"
  fi
  if grep "bad message" "$tmp/world.log"; then
    fail "the $version world could not read a message of the client"
  fi
fi
if [ -f "$here/areas/$area/saved.txt" ]; then
  while IFS= read -r line; do
    grep -qxF "$line" "$tmp/user/settings.ztml" || fail "the saved settings miss '$line': $(cat "$tmp/user/settings.ztml")"
  done <"$here/areas/$area/saved.txt"
fi
