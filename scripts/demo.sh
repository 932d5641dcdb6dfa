#!/usr/bin/env bash
# The main job: builds Velquor and joins the customer program to a support session.
#
# Without VQR_RELAY it starts a relay and a supporter (vqr-master) on this machine, joins vqr_k to the
# supporter's session, lets the supporter choose "support" and then end the session, and stops what it
# started. With VQR_RELAY=HOST[:DIRECTPORT:HTTPPORT] and VQR_SESSION_ID it joins that session instead.
# vqr_k opens its windows when a display is there, else it runs in the terminal (/console) and
# shows a private virtual desktop (Xvfb with a clock).
# The customer's screen reaches the supporter: the supporter prints the screen and
# update events and writes what it received to build/demo-snapshot.png (or $VQR_DEMO_SNAPSHOT).
# The local relay speaks TLS on both ports with a certificate made for this run by a private
# authority of this run; vqr_k and vqr-master trust that authority through VQR_TEST_CA_FILE and
# check the relay's certificate as they would any other. VQR_DEMO_PLAIN=1 runs without TLS.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target vqr_k vqr-relay vqr-master

front=()
if [ -z "${DISPLAY:-}" ]; then front=(/console); fi

if [ -n "${VQR_RELAY:-}" ]; then
  echo "== vqr_k ${front[*]} /sid:${VQR_SESSION_ID:-} /server:${VQR_RELAY}"
  exec build/bin/vqr_k "${front[@]}" "/sid:${VQR_SESSION_ID:-0}" "/server:${VQR_RELAY}"
fi

work=$(mktemp -d)
relay_pid="" master_pid=""
xvfb_pid="" clock_pid=""
cleanup() {
  [ -n "$master_pid" ] && kill "$master_pid" 2>/dev/null || true
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
  [ -n "$clock_pid" ] && kill "$clock_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Without a display of its own the console customer shows a private virtual desktop (Xvfb with a
# clock on it), so that the supporter has a screen to watch; it is stopped with the rest.
customer_display="${DISPLAY:-}"
if [ -z "$customer_display" ] && [ -z "${VQR_RELAY:-}" ] && command -v Xvfb >/dev/null; then
  Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  if [ -s "$work/display" ]; then
    customer_display=":$(cat "$work/display")"
    if command -v xclock >/dev/null; then
      DISPLAY=$customer_display xclock -geometry 300x300+362+234 -update 1 >/dev/null 2>&1 &
      clock_pid=$!
    fi
    echo "== no display here: the customer shows a virtual desktop ($customer_display)"
  fi
fi

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
direct=$(free_port)
http=$(free_port)
relay="127.0.0.1:${direct}:${http}"
tls=()
if [ -z "${VQR_DEMO_PLAIN:-}" ]; then
  # A private authority and a relay certificate for 127.0.0.1, both for this run only.
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
    -subj "/CN=Velquor demo authority" -keyout "$work/ca.key" -out "$work/ca.crt" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$work/relay.key" -out "$work/relay.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$work/relay.ext"
  openssl x509 -req -in "$work/relay.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
    -CAcreateserial -days 1 -extfile "$work/relay.ext" -out "$work/relay.crt" 2>/dev/null
  tls=(--tls-cert "$work/relay.crt" --tls-key "$work/relay.key")
  relay="tls:$relay"
  export VQR_TEST_CA_FILE="$work/ca.crt"
fi

echo "== starting vqr-relay on 127.0.0.1 (direct $direct, http $http${tls:+, TLS})"
build/bin/vqr-relay --bind 127.0.0.1 --direct-port "$direct" --http-port "$http" \
  --data "$work/relay-data" "${tls[@]}" 2>"$work/relay.log" &
relay_pid=$!
sleep 1

echo "== starting vqr-master (the supporter)"
mkfifo "$work/master-in"
build/bin/vqr-master --relay "$relay" --password demo --name Supporter \
  <"$work/master-in" >"$work/master.out" 2>&1 &
master_pid=$!
exec 3>"$work/master-in"
for _ in $(seq 50); do grep -q '^session ' "$work/master.out" && break; sleep 0.2; done
sid=$(awk '/^session /{print $2; exit}' "$work/master.out")
if [ -z "$sid" ]; then
  echo "the supporter could not create a session:"; cat "$work/master.out"; exit 1
fi
echo "== supporter created session $sid"

# The supporter starts the support session once the customer has joined, and ends it shortly after;
# with a display, once the customer's screen has arrived and been saved.
snapshot="${VQR_DEMO_SNAPSHOT:-$PWD/build/demo-snapshot.png}"
rm -f "$snapshot"
(
  for _ in $(seq 300); do grep -q '^joined ' "$work/master.out" && break; sleep 0.2; done
  echo support >&3
  if [ -n "$customer_display" ]; then
    echo "wait-screen 30" >&3
    for _ in $(seq 175); do grep -q '^wait-screen ' "$work/master.out" && break; sleep 0.2; done
    sleep 1
    echo "snapshot $snapshot" >&3
  fi
  sleep 3
  echo quit >&3
) &

join=("/sid:$sid" /pwd:demo)
if [ -n "${DISPLAY:-}" ]; then
  # With windows, the customer types the session ID into the real dialog.
  join=()
  echo "== in the window, enter session ID $sid; under More, the password demo"
fi
echo "== vqr_k ${front[*]} ${join[*]} /username:Customer /server:$relay"
set +e
DISPLAY=$customer_display build/bin/vqr_k "${front[@]}" "${join[@]}" /username:Customer "/server:$relay"
status=$?
set -e
wait "$master_pid" 2>/dev/null || true
master_pid=""
echo "== vqr_k ended with status $status; what the supporter saw:"
if [ ${#tls[@]} -gt 0 ]; then echo "== the relay spoke TLS only: $(grep -o 'listening.*' "$work/relay.log")"; fi
# One line for all the screen updates, with their number and bytes.
awk '/^update /{n++; b+=$2; next} {print} END{if (n) print "(" n " screen updates, " b " bytes)"}' \
  "$work/master.out"
if [ -f "$snapshot" ]; then echo "== the customer's screen as the supporter received it: $snapshot"; fi
