#!/usr/bin/env bash
# pellar-cli station on N simulated devices at once, on the real clock.
# 1. For 1, 8, 32, 64, 128 and 256 devices and a file of 102,400 bytes (102 packets: a pacing floor
#    of 102 x 35 ms = 3.57 s for one device), RUNS runs each (default 3). Per count, the median of
#    the runs: the wall time against that floor and against one device's own run (the floor with
#    the fixed cost of a start and an end: what a unit alone takes), the CPU time (user + system),
#    the CPU per unit in % of one core (CPU / wall / units), the peak resident memory, and the 1-minute load average
#    before the runs and after them: the wall figures mean something only on a quiet machine.
# 2. Instructions per unit (user space, independent of load), when valgrind is installed:
#    callgrind on 1 and on 16 devices, the difference over 15 units, also per packet.
# 3. 32 slots with a 10 MiB image: the peak resident memory (the run is cut short with SIGINT
#    after HOLD seconds, default 20; FULL=1 lets it run to the end, about six minutes).
# Targets: 256 devices within 1.01 x one device's run; at most 0.1% of a core per unit from 32 devices
# on; the 10 MiB image on 32 slots under 64 MiB resident.
# Usage: bench/station.sh [path/to/pellar-cli]   (default: build/default/src/cli/pellar-cli)
#        COUNTS="32 256" RUNS=5 bench/station.sh   (other counts, more runs)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/default/src/cli/pellar-cli}
[[ -x $cli ]] || { echo "no pellar-cli at $cli; build first (cmake --build --preset default)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
counts=${COUNTS:-1 8 32 64 128 256}
runs=${RUNS:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '[Update_Info]\nfile_num=1\n[file1]\nfilename=fw.bin\nDevicefilePath=fw.bin\n' >"$work/list.txt"

devices() {  # devices COUNT > FILE: COUNT devices of one pair, each in its own port
  local count=$1 i
  printf '{"devices":['
  for ((i = 0; i < count; i++)); do
    ((i > 0)) && printf ','
    printf '{"vid":"0x1234","pid":"0x5678","path":"sim:%d","port":"1-%d"}' "$i" "$i"
  done
  printf ']}\n'
}

load() { cut -d' ' -f1 /proc/loadavg; }
now_ns() { date +%s%N; }

# run COUNT: one station run on $work/sim.json; prints "wall user sys max_rss_kib passed".
# The wall time is taken to the nanosecond around the process; /usr/bin/time gives the rest.
run() {
  local count=$1 start end status=0
  start=$(now_ns)
  /usr/bin/time -f '%U %S %M' -o "$work/time.txt" \
    "$cli" --simulate "$work/sim.json" station "$work/list.txt" --match 1234:5678 --once \
    2>"$work/stderr.txt" || status=$?
  end=$(now_ns)
  local passed
  passed=$(grep -c 'ended: passed' "$work/stderr.txt" || true)
  echo "$(((end - start) / 1000)) $(tail -n 1 "$work/time.txt") $((status == 0 && passed == count))"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

failed=0
head -c 102400 /dev/urandom >"$work/fw.bin"
echo "pellar-cli station --once, 102,400 bytes (floor 3.570 s), median of $runs runs; load = 1-min load average before / after"
printf '%7s %9s %8s %8s %8s %10s %8s %9s %s\n' devices wall "x floor" "x one" "CPU s" "CPU/unit" "RSS MiB" load result
one_wall=
for count in $counts; do
  devices "$count" >"$work/sim.json"
  load_before=$(load)
  : >"$work/runs.txt"
  for ((r = 0; r < runs; r++)); do run "$count" >>"$work/runs.txt"; done
  load_after=$(load)
  wall=$(awk '{ print $1 / 1e6 }' "$work/runs.txt" | median)
  cpu=$(awk '{ print $2 + $3 }' "$work/runs.txt" | median)
  share=$(awk -v n="$count" '{ print ($2 + $3) / ($1 / 1e6) / n * 100 }' "$work/runs.txt" | median)
  rss=$(awk '{ print $4 }' "$work/runs.txt" | sort -n | tail -n 1)
  all_passed=$(awk '!$5 { bad = 1 } END { print bad ? 0 : 1 }' "$work/runs.txt")
  [[ -z $one_wall ]] && one_wall=$wall  # the first count's run stands for one device's when 1 is not asked
  verdict=$(awk -v n="$count" -v wall="$wall" -v one="$one_wall" -v cpu="$cpu" -v share="$share" -v rss="$rss" \
      -v ok="$all_passed" -v l0="$load_before" -v l1="$load_after" 'BEGIN {
    ratio = wall / (102 * 0.035)
    alone = wall / one
    if (n >= 256 && alone > 1.01) ok = 0
    if (n >= 32 && share > 0.1) ok = 0
    printf "%7d %8.3fs %8.4f %8.4f %8.3f %9.4f%% %8.1f %4.2f/%-4.2f %s\n", n, wall, ratio, alone, cpu, share, rss / 1024, l0, l1,
           ok ? "ok" : "MISSED"
  }')
  echo "$verdict"
  [[ $verdict == *MISSED ]] && failed=1
done

# Instructions in user space, which the load does not change: 16 units less 1 unit, over 15.
if command -v valgrind >/dev/null; then
  instructions() {  # COUNT: instructions of one run under callgrind
    devices "$1" >"$work/sim.json"
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$cli" --simulate "$work/sim.json" \
      station "$work/list.txt" --match 1234:5678 --once >/dev/null 2>"$work/callgrind.txt"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.txt"
  }
  one=$(instructions 1)
  sixteen=$(instructions 16)
  awk -v one="$one" -v sixteen="$sixteen" 'BEGIN {
    per_unit = (sixteen - one) / 15
    printf "instructions (callgrind): %.2f M per unit, %.0f per packet (1 unit: %.2f M in all, 16 units: %.2f M)\n",
           per_unit / 1e6, per_unit / 102, one / 1e6, sixteen / 1e6
  }'
else
  echo "instructions: valgrind is not installed (apt-get install valgrind); skipped"
fi

# 32 slots and a 10 MiB image: the image is held once, whatever the number of units.
head -c 10485760 /dev/urandom >"$work/fw.bin"
devices 32 >"$work/sim.json"
/usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" \
  "$cli" --simulate "$work/sim.json" station "$work/list.txt" --match 1234:5678 --once 2>"$work/stderr.txt" &
timer=$!
if [[ ${FULL:-0} != 1 ]]; then
  sleep "${HOLD:-20}"
  # /usr/bin/time's one child is the station: Ctrl+C to it alone.
  child=$(pgrep -P "$timer" || true)
  [[ -n $child ]] && kill -INT "$child"
fi
wait "$timer" || true
read -r wall _ _ rss < <(tail -n 1 "$work/time.txt")
awk -v rss="$rss" -v wall="$wall" 'BEGIN {
  printf "32 slots, 10 MiB image: peak resident %.1f MiB over %.1f s (target under 64 MiB): %s\n",
         rss / 1024, wall, rss < 65536 ? "ok" : "MISSED"
  exit rss < 65536 ? 0 : 1
}' || failed=1
exit "$failed"
