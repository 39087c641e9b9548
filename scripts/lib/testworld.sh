# shellcheck shell=bash
# The test world's start, for scripts/run (sourced; tests/gameworld/start_test.sh holds it to busy
# ports). start_world <version> <log> <game port> <login port> starts the world in the background
# on those ports, or on free ones when another program holds one of them, and returns once it
# listens; it sets world_pid, world_host, world_game_port and world_login_port. The world's log and
# its standard error go to <log>. On failure it says why, leaves no world running and returns 1.
# stop_world ends the world.

world_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests" && pwd)
# The world's exit status when another program holds a port it was given (gameworld/__main__.py).
world_port_in_use=3
world_pid=

# One start: 0 once the world listens, else the world's exit status (124: no answer in time).
_world_try() {
  local version=$1 log=$2 game_port=$3 login_port=$4 fifo line status=0
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  # The fifo is opened before anything can fail, so that a world that dies ends the read below.
  # The world's standard error joins its log.
  # shellcheck disable=SC2094
  (cd "$world_tests" && exec python3 -m gameworld --version "$version" --port "$game_port" \
    --login-port "$login_port" --log "$log") >"$fifo" 2>>"$log" &
  world_pid=$!
  # The first line comes once both ports listen; the time limit only guards against a hang.
  if read -r -t 30 line <"$fifo"; then
    rm -f "$fifo"
    # shellcheck disable=SC2034 # read by the caller
    read -r world_host world_game_port world_login_port < <(python3 -c \
      'import json, sys; p = json.loads(sys.argv[1]); print(p["host"], p["game_port"], p["login_port"])' "$line")
    return 0
  fi
  rm -f "$fifo"
  if kill -0 "$world_pid" 2>/dev/null; then
    echo "The test world gave no answer in 30 seconds" >>"$log"
    kill -TERM "$world_pid" 2>/dev/null || true
    wait "$world_pid" 2>/dev/null || true
    status=124
  else
    wait "$world_pid" || status=$?
  fi
  world_pid=
  return "$status"
}

start_world() {
  local version=$1 log=$2 game_port=$3 login_port=$4 from status=0
  from=$(($(stat -c %s "$log" 2>/dev/null || echo 0) + 1))
  _world_try "$version" "$log" "$game_port" "$login_port" || status=$?
  if [[ $status == "$world_port_in_use" ]]; then
    echo "Test world: $(tail -c "+$from" "$log" | tail -n 1 | sed 's/^gameworld: //'); it takes free ports"
    from=$(($(stat -c %s "$log") + 1))
    status=0
    _world_try "$version" "$log" 0 0 || status=$?
  fi
  if [[ $status != 0 ]]; then
    echo "The test world did not start (log in $log):" >&2
    tail -c "+$from" "$log" >&2
    return 1
  fi
}

stop_world() {
  if [[ -n $world_pid ]]; then
    kill -TERM "$world_pid" 2>/dev/null || true
    wait "$world_pid" 2>/dev/null || true
    world_pid=
  fi
}
