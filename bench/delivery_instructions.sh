#!/usr/bin/env bash
# Counts pollhost's own work per delivered value on the port thread with callgrind: a
# run of CYCLES cycles of one device with 64 value channels, served by instrument-sim on
# a pseudo-terminal, readable output to /dev/null. Counting is on only inside
# HostDeliverData (the host service the module hands each data object to: reading the
# object, naming its request, queueing the event for the writer thread), so the
# figure is that service's instructions divided by the values delivered. The writer
# thread's formatting and the object's deletion are not in it: they happen outside
# the service. Instruction counts do not depend on the machine's load, so one run serves.
#
#   bench/delivery_instructions.sh [BUILD/bin]   (default build/m32/bin)
set -euo pipefail
bin=${1:-build/m32/bin}
command -v valgrind >/dev/null || { echo "delivery_instructions: valgrind is not installed" >&2; exit 1; }
for program in pollhost instrument-sim; do
  [ -x "$bin/$program" ] || { echo "delivery_instructions: no $bin/$program (./dev build m32)" >&2; exit 1; }
done

channels=64
cycles=300
work=$(mktemp -d)
simulator=
stop() {
  [ -z "$simulator" ] || kill "$simulator" 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT

# One device whose value block covers channels 1005 to 1068.
echo "device 1 last 68" > "$work/sim.conf"
{
  echo "port,key,device,code,channel,write,value,name"
  for ((c = 0; c < channels; ++c)); do echo "1,$((c + 1)),1,500,$((1005 + c)),0,,c$((c + 1))"; done
} > "$work/table.csv"

# instrument-sim says where it serves on its first line ("serving on /dev/pts/N").
exec 3< <(exec "$bin/instrument-sim" --pty --static --config "$work/sim.conf" < /dev/zero)
simulator=$!
read -r ready <&3
terminal=${ready##* }

LD_BIND_NOW=1 valgrind --tool=callgrind --collect-atstart=no --toggle-collect='HostDeliverData' \
  --callgrind-out-file="$work/out" --log-file="$work/log" \
  "$bin/pollhost" --channels "$work/table.csv" --port "1=$terminal" --cycles "$cycles" > /dev/null
collected=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log")

awk -v collected="$collected" -v values=$((channels * cycles)) 'BEGIN {
  printf "%-58s %10.0f\n", "pollhost instructions per delivered value (HostDeliverData)", collected / values
}'
