# shellcheck shell=bash
# The test world's start, for scripts/run (sourced; tests/gameworld/start_test.sh holds it to busy
# ports and to worlds that end at once). start_world <version> <log> <game port> <login port>
# starts the world in the background on those ports, or on free ones when another program holds
# any of them, and returns once it listens; it sets world_pid, world_host, world_game_port and
# world_login_port. The world's log and its standard error go to <log>. On failure it says why,
# leaves no world running and returns 1. stop_world ends the world.

world_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests" && pwd)
# The world, run in tests/ with its version, ports and log added (start_test.sh puts its own there).
world_command=(python3 -m gameworld)
# The world's exit status when another program holds a port it was given (gameworld/__main__.py).
world_port_in_use=3
# Seconds a world may take to tell its ports, and to end once it has closed its output: both only
# guard against a hang, a world that ends is known by its own status.
world_limit=30
world_pid=

# Starts "$@" in the background and reads the first line it writes, within $1 seconds. Outcomes:
#   0  a line, in child_line; the child runs as child_pid
#   1  it ended without one; child_status is its exit status, taken by wait
#   2  no line in time: it has been stopped
#   3  it closed its output without a line and went on: it has been stopped
# read's own status tells them apart (0 a line, over 128 the time limit, else end of file), never a
# look at the process, which can still be found while it exits. The child also holds a second pipe
# that it never writes to: end of file there means that it has ended.
child_first_line() {
  local limit=$1 dir out life status=0 outcome=1
  shift
  dir=$(mktemp -d)
  mkfifo "$dir/out" "$dir/life"
  # Each open waits for the other side, and the child opens both before anything can fail.
  (exec "$@") >"$dir/out" 3>"$dir/life" &
  child_pid=$!
  exec {out}<"$dir/out" {life}<"$dir/life"
  rm -rf "$dir"
  child_line=
  IFS= read -r -t "$limit" -u "$out" child_line || status=$?
  if ((status == 0)); then
    outcome=0
  elif ((status > 128)); then
    outcome=2
  else
    status=0
    read -r -t "$limit" -u "$life" _ || status=$?
    ((status > 0 && status <= 128)) || outcome=3
  fi
  exec {out}<&- {life}<&-
  if ((outcome == 1)); then
    child_status=0
    wait "$child_pid" || child_status=$?
    child_pid=
  elif ((outcome > 1)); then
    kill -TERM "$child_pid" 2>/dev/null || true
    wait "$child_pid" 2>/dev/null || true
    child_pid=
  fi
  return "$outcome"
}

# One start: 0 once the world listens; else, the world gone, its exit status when it ended (1 when
# that was 0: it never told its ports) or 124 when it had to be stopped; the log says which.
_world_try() {
  local version=$1 log=$2 game_port=$3 login_port=$4 outcome=0
  # The first line comes once both ports listen. The world's standard error joins its log.
  # shellcheck disable=SC2094
  child_first_line "$world_limit" env -C "$world_tests" "${world_command[@]}" --version "$version" \
    --port "$game_port" --login-port "$login_port" --log "$log" 2>>"$log" || outcome=$?
  case $outcome in
    0)
      world_pid=$child_pid
      # shellcheck disable=SC2034 # read by the caller
      read -r world_host world_game_port world_login_port < <(python3 -c \
        'import json, sys; p = json.loads(sys.argv[1]); print(p["host"], p["game_port"], p["login_port"])' "$child_line")
      return 0 ;;
    1)
      echo "The test world ended with status $child_status without telling its ports" >>"$log"
      return $((child_status == 0 ? 1 : child_status)) ;;
    2) echo "The test world gave no answer in $world_limit seconds" >>"$log" ;;
    *) echo "The test world closed its output without telling its ports and went on" >>"$log" ;;
  esac
  return 124
}

start_world() {
  local version=$1 log=$2 game_port=$3 login_port=$4 from status=0
  from=$(($(stat -c %s "$log" 2>/dev/null || echo 0) + 1))
  _world_try "$version" "$log" "$game_port" "$login_port" || status=$?
  if [[ $status == "$world_port_in_use" ]]; then
    # The world names the ports it found taken in one line of its own.
    echo "Test world: $(tail -c "+$from" "$log" | sed -n 's/^gameworld: //p' | tail -n 1); it takes free ports"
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
