#!/usr/bin/env bash
# The main job: builds Velquor and starts the customer program in the terminal. Without a relay
# given in VQR_RELAY (HOST or HOST:DIRECTPORT:HTTPPORT) it shows its start-up and its attempt to join
# session 12345 on a relay on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target vqr_k
args=(/console "/sid:${VQR_SESSION_ID:-12345}")
if [ -n "${VQR_RELAY:-}" ]; then args+=("/server:${VQR_RELAY}"); fi
echo "== starting: vqr_k ${args[*]}"
set +e
build/src/app/vqr_k "${args[@]}"
status=$?
set -e
echo "== vqr_k ended with status $status"
log="${XDG_STATE_HOME:-$HOME/.local/state}/velquor/transfer.log"
if [ -f "$log" ]; then
  echo "== transfer log ($log), first lines:"
  head -n 5 "$log"
fi
