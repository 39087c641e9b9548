#!/usr/bin/env bash
# scripts/run's start of the test world (scripts/lib/testworld.sh): the ports asked for when they
# are free; free ones, and a line naming the port, when another program holds one; and when the
# world cannot start at all, its own words and no world left running.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/testworld.sh"
tmp=$(mktemp -d)
holder_pid=
cleanup() {
  stop_world
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$tmp/out" ] && cat "$tmp/out"
  [ -f "$tmp/world.log" ] && tail -20 "$tmp/world.log"
  exit 1
}

# Another program: it holds two ports of its own and names them on its first line.
mkfifo "$tmp/held"
python3 -c '
import signal, socket
held = [socket.create_server(("127.0.0.1", 0)) for _ in range(2)]
print(*(s.getsockname()[1] for s in held), flush=True)
signal.pause()' >"$tmp/held" &
holder_pid=$!
read -r -t 30 busy_a busy_b <"$tmp/held" || fail "the other program holds no ports"

# The world answers on the ports it reported.
listens() { python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 10).close()' "$1"; }

# Two ports no program holds.
free_ports() {
  python3 -c '
import socket
free = [socket.create_server(("127.0.0.1", 0)) for _ in range(2)]
print(*(s.getsockname()[1] for s in free))'
}

# One port held at a time: the world names it and takes free ports for both.
for held in game login; do
  read -r free _ < <(free_ports)
  if [ $held = game ]; then game=$busy_a login=$free busy=$busy_a; else game=$free login=$busy_b busy=$busy_b; fi
  start_world 1098 "$tmp/world.log" "$game" "$login" >"$tmp/out" 2>&1 || fail "no world with the $held port held"
  grep -qx "Test world: the $held port $busy on 127.0.0.1 is in use; it takes free ports" "$tmp/out" \
    || fail "the $held port in use is not named"
  [ "$world_host" = 127.0.0.1 ] || fail "host $world_host"
  for port in "$world_game_port" "$world_login_port"; do
    if [ "$port" = "$busy_a" ] || [ "$port" = "$busy_b" ]; then fail "the world reports the held port $port"; fi
    listens "$port" || fail "the world does not listen on $port"
  done
  stop_world
done

# Free ports are taken as asked.
read -r game login < <(free_ports)
start_world 1310 "$tmp/world.log" "$game" "$login" >"$tmp/out" 2>&1 || fail "no world on free ports"
[ "$world_game_port $world_login_port" = "$game $login" ] || fail "ports $world_game_port $world_login_port, asked $game $login"
[ -s "$tmp/out" ] && fail "a world on free ports says something"
listens "$world_login_port" || fail "the world does not listen on $world_login_port"
stop_world

# A world that cannot start: its words, a failure, and nothing left running.
start_world 999 "$tmp/world.log" 0 0 >"$tmp/out" 2>&1 && fail "a world of version 999 started"
grep -q "invalid choice: 999" "$tmp/out" || fail "the world's words are not shown"
grep -q "Traceback" "$tmp/out" && fail "the world's failure is a traceback"
[ -z "$world_pid" ] || fail "a world is left behind"
echo "PASS"
