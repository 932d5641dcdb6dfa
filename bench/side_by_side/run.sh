#!/usr/bin/env bash
# Side-by-side comparison of screen sharing: the same Xvfb scenarios shared by our customer
# program (vqr-relay + vqr-master + vqr_k /console) and by two VNC servers (x11vnc and
# x0vncserver, watched by vnc_watcher), printing one table of bytes on the wire and CPU seconds
# (the sharing process plus Xvfb) per scenario, as a Markdown table with a line per program.
#
#   bench/side_by_side/run.sh [BUILD_DIR] [SECONDS] [SHARERS] [SCENARIOS] [DEPTHS]
#
# DEPTHS (default "16 8"): the colour depths compared; ours is switched to it by the master's
# "depth" command, the VNC servers are asked for 16-bit (5 bits a channel) or 8-bit (3-3-2)
# pixels. The table also goes to $OUT when that is set.
#
# The square scenario (a 16 x 16 square changing colour once a second) also gives the latency from
# the X server's change (after the drawer's XSync) to the update at the viewer: for ours the
# "update" line of vqr-master, for the VNC servers the update applied by vnc_watcher; median and
# largest, in milliseconds (stamp_lines.py and latency.py, same monotonic clock).
# BUILD_DIR (default: build) holds the programs and bench/{scenario_drawer,tcp_counter,
# vnc_watcher}. SECONDS per scenario (default 20). SHARERS default "vqr x11vnc x0vncserver",
# SCENARIOS default "idle ticker scroll text square". Bytes are counted by tcp_counter between the
# sharing program and its peer (for ours: between vqr_k and the relay's direct port), both
# directions, after the first full picture has gone. Everything listens on 127.0.0.1 only; every
# process is stopped by its process ID.
set -uo pipefail

build=${1:-build}
seconds=${2:-20}
sharers=${3:-"vqr x11vnc x0vncserver"}
scenarios=${4:-"idle ticker scroll text square"}
depths=${5:-"16 8"}
out=${OUT:-}
warmup=6  # seconds for the first full picture before counting starts

for p in "$build/bench/scenario_drawer" "$build/bench/tcp_counter"; do
  [ -x "$p" ] || { echo "missing $p: build the bench targets first" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 2; }

work=$(mktemp -d /tmp/vqr-side-XXXXXX)
pids=()
clk=$(getconf CLK_TCK)

stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT

# CPU ticks (user + system) of one process; the fields after the command name in parentheses.
ticks() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '{print $12 + $13}'; }

free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 20000))
    ss -ltn 2>/dev/null | grep -q ":$port " || { echo "$port"; return; }
  done
}

wait_for() {  # FILE PATTERN SECONDS
  local end=$((SECONDS + $3))
  while ((SECONDS < end)); do
    grep -qE "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

counted() { awk '{print $1 + $2}' "$1" 2>/dev/null || echo 0; }

# Starts the sharer called $1 on display $2 at depth $3; sets sharer_pid and count_file, or
# returns 1.
start_sharer() {
  local name=$1 display=$2 depth=$3 port counter_port
  count_file=$work/$name.count
  rm -f "$count_file"
  case $name in
    vqr)
      "$build/bin/vqr-relay" --bind 127.0.0.1 --direct-port 0 --http-port 0 --threads 2 \
        --data "$work/relay" >"$work/relay.log" 2>&1 &
      pids+=($!)
      wait_for "$work/relay.log" "HTTP port [0-9]+" 10 || return 1
      local direct http
      direct=$(sed -nE 's/.*direct port ([0-9]+), HTTP port ([0-9]+).*/\1/p' "$work/relay.log")
      http=$(sed -nE 's/.*direct port ([0-9]+), HTTP port ([0-9]+).*/\2/p' "$work/relay.log")
      rm -f "$work/master.in"
      mkfifo "$work/master.in"
      HOME=$work XDG_STATE_HOME=$work/state "$build/bin/vqr-master" \
        --relay "127.0.0.1:$direct:$http" --password side1 --name Sup \
        <"$work/master.in" >"$work/master.log" 2>&1 &
      pids+=($!)
      exec 7>"$work/master.in"
      wait_for "$work/master.log" "session [0-9]+" 10 || return 1
      local sid
      sid=$(sed -nE 's/^session ([0-9]+)$/\1/p' "$work/master.log" | head -1)
      "$build/bench/tcp_counter" 0 "$direct" "$count_file" >"$work/counter.log" &
      pids+=($!)
      wait_for "$work/counter.log" "listening" 5 || return 1
      counter_port=$(awk '{print $2}' "$work/counter.log")
      DISPLAY=$display HOME=$work XDG_STATE_HOME=$work/state VQR_DIRECTION_WAIT_MS=20000 \
        "$build/bin/vqr_k" /console "/sid:$sid" /pwd:side1 /username:Anna \
        "/server:127.0.0.1:$counter_port:$http" >"$work/customer.log" 2>&1 &
      sharer_pid=$!
      peer_pid=$!
      pids+=($!)
      wait_for "$work/master.log" "joined 2" 20 || return 1
      echo support >&7
      wait_for "$work/master.log" "^update " 90 || return 1
      echo "depth $depth" >&7
      wait_for "$work/master.log" "^screen [0-9]+ [0-9]+x[0-9]+ depth $depth" 20 || return 1
      ;;
    x11vnc | x0vncserver)
      port=$(free_port)
      if [ "$name" = x11vnc ]; then
        x11vnc -display "$display" -rfbport "$port" -localhost -nopw -forever -shared -q \
          >"$work/vnc.log" 2>&1 &
      else
        # The package's x0vncserver is a wrapper script; run its server binary itself, so that
        # the CPU counted is the server's.
        local binary=x0vncserver
        command -v X0tigervnc >/dev/null && binary=X0tigervnc
        "$binary" -display "$display" -rfbport "$port" -localhost=1 -SecurityTypes None \
          >"$work/vnc.log" 2>&1 &
      fi
      sharer_pid=$!
      pids+=($!)
      for _ in $(seq 100); do ss -ltn | grep -q ":$port " && break; sleep 0.1; done
      "$build/bench/tcp_counter" 0 "$port" "$count_file" >"$work/counter.log" &
      pids+=($!)
      wait_for "$work/counter.log" "listening" 5 || return 1
      counter_port=$(awk '{print $2}' "$work/counter.log")
      "$build/bench/vnc_watcher" "127.0.0.1:$counter_port" $((seconds + warmup + 5)) "$depth" \
        stamps >"$work/watcher.log" 2>&1 &
      peer_pid=$!
      pids+=($!)
      ;;
  esac
}

table=$work/table.md
{
  echo "| depth | scenario | program | wire bytes | program CPU s | Xvfb CPU s | total CPU s | latency median / max ms |"
  echo "|---|---|---|---:|---:|---:|---:|---:|"
} >"$table"
cat "$table"
display_number=93
recordings=()
for depth in $depths; do
for sharer in $sharers; do
  if [ "$sharer" != vqr ] && ! command -v "$sharer" >/dev/null; then
    echo "$sharer is not installed: skipped" >&2
    continue
  fi
  if [ "$sharer" != vqr ] && [ ! -x "$build/bench/vnc_watcher" ]; then
    echo "vnc_watcher was not built (no libvncclient): $sharer skipped" >&2
    continue
  fi
  for scenario in $scenarios; do
    display_number=$((display_number + 1))  # a fresh display: the last one may still be going
    display=:$display_number
    # -noreset: the desktop painted by a client that has gone must stay.
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    pids+=($!)
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display_number" ] && break; sleep 0.1; done
    "$build/bench/scenario_drawer" "$display" "$scenario" 0
    if ! start_sharer "$sharer" "$display" "$depth"; then
      echo "$sharer did not start for $scenario; logs in $work" >&2
      for f in "$work"/*.log; do echo "== $f" >&2; tail -n 5 "$f" >&2; done
      stop_all
      continue
    fi
    # Ours also records what the master sees while the scenario runs (the recording's size is
    # printed at the end). A recording starts with a full refresh of the picture: it starts before
    # the warm-up, so that the refresh is not counted as the scenario's.
    [ "$sharer" = vqr ] && echo "record $work/recording-$scenario-$depth.vq2" >&7
    sleep "$warmup"
    here=$(dirname "$0")
    updates_file=$work/watcher.log
    if [ "$sharer" = vqr ]; then
      updates_file=$work/master.stamped
      python3 "$here/stamp_lines.py" "$work/master.log" "$updates_file" &
      pids+=($!)
      sleep 0.5  # the follower reads from the end of the log: it must be there before a change
    fi
    bytes0=$(counted "$count_file")
    sharer0=$(ticks "$sharer_pid")
    xvfb0=$(ticks "$xvfb_pid")
    "$build/bench/scenario_drawer" "$display" "$scenario" "$seconds" >"$work/changes.txt"
    sleep 1  # the last change's update
    latency=""
    if [ "$scenario" = square ]; then
      latency=$(python3 "$here/latency.py" "$work/changes.txt" "$updates_file" |
        awk '{ print ($3 == 0 ? "none" : $1 " / " $2) }')
    fi
    if [ "$sharer" = vqr ]; then
      echo stop-record >&7
      wait_for "$work/master.log" "recording off" 10
      recordings+=("$scenario-$depth $(stat -c %s "$work/recording-$scenario-$depth.vq2" 2>/dev/null || echo 0)")
    fi
    bytes1=$(counted "$count_file")
    sharer1=$(ticks "$sharer_pid")
    xvfb1=$(ticks "$xvfb_pid")
    if ! kill -0 "$sharer_pid" 2>/dev/null || ! kill -0 "$peer_pid" 2>/dev/null; then
      echo "$sharer $scenario: the sharer or its peer ended during the run; logs in $work" >&2
      for f in "$work"/*.log; do echo "== $f" >&2; tail -n 5 "$f" >&2; done
      trap 'stop_all' EXIT  # keep the logs
      stop_all
      continue
    fi
    { exec 7>&-; } 2>/dev/null  # the shell keeps its own stderr
    [ -n "${KEEP_LOGS:-}" ] && for f in "$work"/*.log; do echo "== $f" >&2; tail -n 5 "$f" >&2; done
    stop_all
    awk -v d="$depth" -v s="$sharer" -v c="$scenario" -v b=$((bytes1 - bytes0)) \
      -v t1=$((sharer1 - sharer0)) -v t2=$((xvfb1 - xvfb0)) -v hz="$clk" -v l="$latency" \
      'BEGIN { printf "| %d | %s | %s | %d | %.2f | %.2f | %.2f | %s |\n", d, c, s, b, t1 / hz, t2 / hz, (t1 + t2) / hz, l }' |
      tee -a "$table"
  done
done
done
[ -n "$out" ] && cp "$table" "$out"
if [ ${#recordings[@]} -gt 0 ]; then
  printf '\n| scenario-depth | recording B | B per minute |\n|---|---:|---:|\n'
  for r in "${recordings[@]}"; do
    set -- $r
    awk -v c="$1" -v b="$2" -v t="$seconds" \
      'BEGIN { printf "| %s | %d | %d |\n", c, b, b * 60 / t }'
  done
fi
