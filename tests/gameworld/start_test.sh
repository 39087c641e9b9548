#!/usr/bin/env bash
# scripts/run's start of the test world (scripts/lib/testworld.sh): the ports asked for when they
# are free; free ones, and a line naming the ports, when another program holds one or both; when
# the world cannot start at all, its own words and no world left running; and worlds of the
# test's own that end at once, many times over, each known by its status, never taken for one that
# hangs.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/testworld.sh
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

# Both held: the world names both.
start_world 1098 "$tmp/world.log" "$busy_a" "$busy_b" >"$tmp/out" 2>&1 || fail "no world with both ports held"
grep -qx "Test world: the game port $busy_a and the login port $busy_b on 127.0.0.1 are in use; it takes free ports" \
  "$tmp/out" || fail "the two ports in use are not both named"
listens "$world_login_port" || fail "the world does not listen on $world_login_port"
stop_world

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

# Worlds of the test's own, each as $FAKE_WORLD says: "exit <status>" ends at once with that
# status (3: a port is taken, in the world's words; 0: without a word), "closed" closes its output
# and lives on, "mute" neither writes nor ends. Asked for free ports (0 0) every one of them tells
# its ports and lives on. Each writes its process id to $FAKE_WORLD_PID.
cat >"$tmp/fakeworld" <<'FAKE'
#!/usr/bin/env bash
while [ $# -gt 0 ]; do
  case $1 in --port) game=$2 ;; --login-port) login=$2 ;; esac
  shift 2
done
echo $$ >"$FAKE_WORLD_PID"
if [ "$game $login" = "0 0" ]; then
  echo '{"version": 1098, "host": "127.0.0.1", "game_port": 40001, "login_port": 40002, "login": "service"}'
  exec sleep 600
fi
case $FAKE_WORLD in
  "exit 3") echo "gameworld: the game port $game on 127.0.0.1 is in use" >&2; exit 3 ;;
  "exit 0") exit 0 ;;
  exit*) echo "gameworld: fails with ${FAKE_WORLD#exit }" >&2; exit "${FAKE_WORLD#exit }" ;;
  closed) exec >&-; exec sleep 600 ;;
  mute) exec sleep 600 ;;
esac
FAKE
chmod +x "$tmp/fakeworld"
world_command=("$tmp/fakeworld")
export FAKE_WORLD FAKE_WORLD_PID=$tmp/fakeworld.pid
# Not running: stopped and waited for by start_world or stop_world.
gone() { ! kill -0 "$(cat "$FAKE_WORLD_PID")" 2>/dev/null; }

# Every other start is a taken port (the world that exits at once), the others walk the exit
# statuses (41 is prime to 256: a hundred different ones, 0 among them).
for i in $(seq 0 199); do
  if [ $((i % 2)) = 0 ]; then status=3; else status=$((i * 41 / 2 % 256)); fi
  FAKE_WORLD="exit $status"
  : >"$tmp/world.log"
  if [ $status = 3 ]; then
    start_world 1098 "$tmp/world.log" 7172 7171 >"$tmp/out" 2>&1 || fail "start $i: a taken port gave no world"
    grep -qx "Test world: the game port 7172 on 127.0.0.1 is in use; it takes free ports" "$tmp/out" \
      || fail "start $i: the taken port is not named"
    [ "$world_host $world_game_port $world_login_port" = "127.0.0.1 40001 40002" ] \
      || fail "start $i: the world on free ports is '$world_host $world_game_port $world_login_port'"
    [ "$world_pid" = "$(cat "$FAKE_WORLD_PID")" ] || fail "start $i: world_pid $world_pid is not the world"
    stop_world
    gone || fail "start $i: the world on free ports still runs"
  else
    start_world 1098 "$tmp/world.log" 7172 7171 >"$tmp/out" 2>&1 && fail "start $i: a world that ended with $status started"
    grep -q "^The test world did not start" "$tmp/out" || fail "start $i: no failure told"
    grep -qx "The test world ended with status $status without telling its ports" "$tmp/out" \
      || fail "start $i: status $status not told"
    if [ $status != 0 ]; then grep -qx "gameworld: fails with $status" "$tmp/out" || fail "start $i: the world's words are not shown"; fi
    [ -z "$world_pid" ] || fail "start $i: world_pid $world_pid is left"
  fi
done

# Worlds that live on without telling their ports are stopped once the limit is up; how long that
# takes decides nothing.
world_limit=1
for FAKE_WORLD in closed mute; do
  start_world 1098 "$tmp/world.log" 7172 7171 >"$tmp/out" 2>&1 && fail "a $FAKE_WORLD world started"
  case $FAKE_WORLD in
    closed) told="The test world closed its output without telling its ports and went on" ;;
    mute) told="The test world gave no answer in 1 seconds" ;;
  esac
  grep -qx "$told" "$tmp/out" || fail "the $FAKE_WORLD world is not told as such"
  [ -z "$world_pid" ] || fail "the $FAKE_WORLD world is left in world_pid"
  gone || fail "the $FAKE_WORLD world still runs"
done
echo "PASS"
