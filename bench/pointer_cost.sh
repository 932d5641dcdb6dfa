#!/usr/bin/env bash
# What the pointer costs on the wire: a relay, vqr-master viewing and vqr_k showing a private
# Xvfb display that shows nothing else; for SECONDS with the pointer at rest, then for SECONDS
# with xdotool moving it every 20 ms, the TCP payload bytes on the relay's direct port (both
# participants, both directions; tcpdump on lo, so run it as root) and the positions vqr-master saw.
#
#   bench/pointer_cost.sh [BUILD_DIR] [SECONDS]     (defaults: build 60)
B=${1:-build}/bin
S=${2:-60}
W=$(mktemp -d); mkdir -p $W/relay $W/state
exec 3>$W/dispno
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & XPID=$!
for i in $(seq 50); do [ -s $W/dispno ] && break; sleep 0.1; done
D=":$(cat $W/dispno)"; echo "display $D"
$B/vqr-relay --bind 127.0.0.1 --direct-port 0 --http-port 0 --threads 2 --data $W/relay > $W/relay.out 2>&1 & RPID=$!
for i in $(seq 50); do grep -q "HTTP port" $W/relay.out && break; sleep 0.1; done
HOST=$(sed -nE 's/.*direct port ([0-9]+), HTTP port ([0-9]+).*/127.0.0.1:\1:\2/p' $W/relay.out | head -1)
mkfifo $W/in
XDG_STATE_HOME=$W/state HOME=$W $B/vqr-master --relay $HOST --password pw1 --name Sup < $W/in > $W/master.out 2>&1 & MPID=$!
exec 4>$W/in
for i in $(seq 50); do grep -q "^session " $W/master.out && break; sleep 0.1; done
SID=$(sed -nE 's/^session ([0-9]+)/\1/p' $W/master.out | head -1)
DISPLAY=$D XDG_STATE_HOME=$W/state HOME=$W VQR_DIRECTION_WAIT_MS=20000 VQR_JOIN_RETRY_MS=100 \
  $B/vqr_k /console /sid:$SID /pwd:pw1 /username:Anna /server:$HOST /log:$W/log > $W/customer.out 2>&1 & CPID=$!
for i in $(seq 300); do grep -q "joined 2 Anna" $W/master.out && break; sleep 0.1; done
echo support >&4; echo "wait-screen 30" >&4
for i in $(seq 400); do grep -q "wait-screen ready" $W/master.out && break; sleep 0.1; done
DISPLAY=$D xdotool mousemove 500 400; sleep 3
P=$(echo $HOST | cut -d: -f2)
cap() { tcpdump -i lo -nn -s 96 -w $W/$1.pcap "tcp port $P" >/dev/null 2>&1 & TPID=$!; sleep 0.5; }
sum() { kill $TPID; wait $TPID 2>/dev/null; tcpdump -r $W/$1.pcap -nn -q 2>/dev/null | awk -v p=".$P:" '{n=$NF; if (index($5, p)) to+=n; else from+=n} END {print "to the relay", to+0, "bytes, from the relay", from+0, "bytes (TCP payload)"}'; }
cap rest; M0=$(wc -l < $W/master.out)
sleep $S
echo "at rest, $S s: $(sum rest); master saw $(tail -n +$M0 $W/master.out | grep -c '^cursor-repeat') repeats, $(tail -n +$M0 $W/master.out | grep -c '^cursor ') moves"
cap moving; M0=$(wc -l < $W/master.out)
END=$((SECONDS+S)); x=100
while [ $SECONDS -lt $END ]; do x=$(( x >= 900 ? 100 : x + 7 )); DISPLAY=$D xdotool mousemove $x 300; sleep 0.02; done
echo "moving, $S s: $(sum moving); master saw $(tail -n +$M0 $W/master.out | grep -c '^cursor ') moves"
echo "connection broken events: $(grep -c 'connection broken' $W/master.out)"
echo quit >&4; sleep 2
kill $CPID $MPID $RPID $XPID 2>/dev/null; wait 2>/dev/null
rm -rf $W
