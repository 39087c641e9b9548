#!/usr/bin/env bash
# Runs one of the real client's areas that play in the test world (the game area unless named)
# against the world of one version: the world starts on free ports with the options given, the
# area learns them from world.lua, and integration.sh gives the verdict.
# Usage: gamearea.sh <vemrix> <version> [area [world options...]]
set -u
vemrix=$(readlink -f "$1")
version=$2
name=${3:-game}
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
cp -r "$here/areas/$name" "$here/areas/common" "$tmp/areas/"
cat >"$tmp/areas/$name/world.lua" <<LUA
world = { version = $version, host = "$(field host)", loginPort = $(field login_port), sampleDir = "$root/sample/" }
LUA
"$here/integration.sh" "$vemrix" "$tmp/areas/$name/" area || fail "the $name area failed against the $version world"
