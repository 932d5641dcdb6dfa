#!/usr/bin/env bash
# Soak test of vqr-relay on loopback: legitimate two-party sessions stream screen-like frames
# while attack traffic of every known kind runs beside them (bench/relay_soak_bench.cc). Bounded
# in time. Reports the relay's peak and final resident memory, its CPU use, every figure of its
# metrics page, and the legitimate sessions' throughput and failures.
#
#   bench/relay_soak.sh [BUILD_DIR] [SECONDS] [SESSIONS]     (defaults: build 60 200)
set -euo pipefail

build=${1:-build}
seconds=${2:-60}
sessions=${3:-200}
relay_bin="$build/bin/vqr-relay"
load_bin="$build/bench/relay_soak_bench"
for f in "$relay_bin" "$load_bin"; do
  [[ -x "$f" ]] || { echo "missing $f (build vqr-relay and relay_soak_bench)" >&2; exit 2; }
done

work=$(mktemp -d)
relay_pid=""
sampler_pid=""
cleanup() {
  [[ -n "$sampler_pid" ]] && kill "$sampler_pid" 2>/dev/null || true
  if [[ -n "$relay_pid" ]]; then
    kill "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$relay_bin" --bind 127.0.0.1 --direct-port 0 --http-port 0 --metrics 127.0.0.1:0 \
  --data "$work/data" >"$work/relay.log" 2>&1 &
relay_pid=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/relay.log" && break
  sleep 0.1
done
line=$(grep "listening on" "$work/relay.log") || { cat "$work/relay.log" >&2; exit 1; }
direct=$(sed -E 's/.*direct port ([0-9]+).*/\1/' <<<"$line")
http=$(sed -E 's/.*HTTP port ([0-9]+).*/\1/' <<<"$line")
metrics=$(sed -E 's/.*metrics port ([0-9]+).*/\1/' <<<"$line")

# Resident memory of the relay, once a second.
(
  while kill -0 "$relay_pid" 2>/dev/null; do
    awk '/^VmRSS/ {print $2}' "/proc/$relay_pid/status" >>"$work/rss" 2>/dev/null || true
    sleep 1
  done
) &
sampler_pid=$!

ticks=$(getconf CLK_TCK)
cpu_before=$(awk '{print $14 + $15}' "/proc/$relay_pid/stat")
started=$(date +%s)
VQR_SOAK_DIRECT=$direct VQR_SOAK_HTTP=$http VQR_SOAK_SECONDS=$seconds \
  VQR_SOAK_SESSIONS=$sessions timeout $((seconds + 300)) "$load_bin" 2>&1 | grep -E "^BM_|ERROR"
elapsed=$(($(date +%s) - started))
cpu_after=$(awk '{print $14 + $15}' "/proc/$relay_pid/stat")

echo "relay: peak RSS $(sort -n "$work/rss" | tail -1) kB, final RSS $(tail -1 "$work/rss") kB," \
  "CPU $(((cpu_after - cpu_before) / ticks)) s in ${elapsed} s"
echo "relay metrics:"
exec 3<>"/dev/tcp/127.0.0.1/$metrics"
printf 'GET /metrics HTTP/1.0\r\n\r\n' >&3
grep -E '^vqr_' <&3 | sed 's/^/  /'
exec 3<&-
echo "relay log: $(wc -l <"$work/relay.log") lines"
