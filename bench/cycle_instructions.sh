#!/usr/bin/env bash
# Counts the module's instructions per poll cycle with callgrind (./dev instructions):
#   - per one-request cycle (one RD exchange),
#   - per request served from the reply cache (a cycle of REQUESTS requests of one device,
#     less the one-request cycle, divided by REQUESTS - 1),
#   - per queued request in the list phase, with 10,000 and 100,000 queued over 100 ports,
#     and the ratio of the two;
#   - per AppendRead call, through the built module's export (libasciidrv.so beside the
#     program), in cycles of 64 value requests with the texts a host passes ("" and a short
#     name), each cycle's DoRead left out.
# Counting starts on entry to RunPollCycle (or the list phase, or AppendRead) and stops on
# its return; the pause after each exchange (Sleep) is left out, and so are the host's
# services (thin_host_services::, the delivered object's deletion among them) except in the
# figures that say they include them.
# Instruction counts do not depend on the machine's load, so one run of each case serves.
#
#   bench/cycle_instructions.sh [PATH/TO/cycle-instructions]
set -euo pipefail
program=${1:-build/m32/bin/cycle-instructions}
module=$(dirname "$program")/libasciidrv.so
command -v valgrind >/dev/null || { echo "cycle_instructions: valgrind is not installed" >&2; exit 1; }
[ -x "$program" ] || { echo "cycle_instructions: no program $program (./dev build m32)" >&2; exit 1; }
[ -f "$module" ] || { echo "cycle_instructions: no module $module (./dev build m32)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# instructions module|with-host|alone <function pattern> <workload arguments...>: prints
# the instructions counted. Each --toggle-collect turns counting over on entry and back on
# return, so a function that is left out must be called only inside the counted one: alone
# counts a function that calls neither Sleep nor the host, in a workload that calls them
# elsewhere.
instructions() {
  local scope=$1 pattern=$2 excluded=()
  shift 2
  [ "$scope" = alone ] || excluded+=(--toggle-collect='Sleep(*')
  [ "$scope" = module ] && excluded+=(--toggle-collect='thin_host_services::*')
  # Bound at load time, so that no first call through the linkage table is counted.
  LD_BIND_NOW=1 valgrind --tool=callgrind --collect-atstart=no \
    --toggle-collect="$pattern" ${excluded[@]+"${excluded[@]}"} \
    --callgrind-out-file="$work/out" --log-file="$work/log" "$program" "$@"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log"
}

cycles=1000
requests=200
rounds=100
channels=64
cycle='RunPollCycle(*'
list='TakeRequestsOfPort(SchedulingState&*'

one=$(instructions module "$cycle" one-request $cycles)
many=$(instructions module "$cycle" cached $cycles $requests)
oneWithHost=$(instructions with-host "$cycle" one-request $cycles)
manyWithHost=$(instructions with-host "$cycle" cached $cycles $requests)
small=$(instructions module "$list" list-phase 10000 $rounds)
large=$(instructions module "$list" list-phase 100000 $rounds)
appendRead=$(instructions alone AppendRead append-read "$module" $cycles $channels)

awk -v one="$one" -v many="$many" -v oneHost="$oneWithHost" -v manyHost="$manyWithHost" \
    -v cycles=$cycles -v requests=$requests -v appendRead="$appendRead" -v channels=$channels \
    -v small="$small" -v large="$large" -v rounds=$rounds 'BEGIN {
  perCycle = one / cycles
  perCached = (many / cycles - perCycle) / (requests - 1)
  perCycleHost = oneHost / cycles
  perCachedHost = (manyHost / cycles - perCycleHost) / (requests - 1)
  perSmall = small / rounds / 10000
  perLarge = large / rounds / 100000
  printf "%-58s %10.0f\n", "instructions per one-request cycle (pause excluded)", perCycle
  printf "%-58s %10.0f\n", "  with the host services included", perCycleHost
  printf "%-58s %10.0f\n", "instructions per request served from the reply cache", perCached
  printf "%-58s %10.0f\n", "  with the host services included", perCachedHost
  printf "%-58s %10.2f\n", "list phase, instructions per queued request, 10,000", perSmall
  printf "%-58s %10.2f\n", "list phase, instructions per queued request, 100,000", perLarge
  printf "%-58s %10.3f x\n", "  100,000 against 10,000", perLarge / perSmall
  printf "%-58s %10.0f\n", "instructions per AppendRead call (64-request cycles)",
         appendRead / cycles / channels
}'
