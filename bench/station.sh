#!/usr/bin/env bash
# pellar-cli station on N simulated devices at once, on the real clock.
# 1. For 1, 8, 32, 64, 128 and 256 devices and a file of 102,400 bytes (102 packets: a pacing floor
#    of 102 x 35 ms = 3.57 s for one device), RUNS runs each (default 3). Per count, the median of
#    the runs: the wall time against that floor and against one device's own run (the floor with
#    the fixed cost of a start and an end: what a unit alone takes), the CPU time (user + system),
#    the CPU per unit in % of one core (CPU / wall / units), what each unit beyond the first count
#    adds ("added": the program's own start and end left out), the peak resident memory, and the
#    1-minute load average before the runs and after them: the wall figures mean something only on
#    a quiet machine. The runs keep their units in a store of their own, not the user's.
#    Then the same counts of units doing nothing but one unit's waits: the floor of the pacing,
#    with a thread per unit and with one thread for all; and both again with a real device's
#    write, which holds the writing thread in the kernel.
# 2. Instructions per unit (user space, independent of load), when valgrind is installed:
#    callgrind on 1 and on 16 devices, the difference over 15 units, also per packet.
# 3. 32 slots with a 10 MiB image: the peak resident memory (the run is cut short with SIGINT
#    after HOLD seconds, default 20; FULL=1 lets it run to the end, about six minutes).
# Targets: 256 devices within 1.01 x one device's run; at most 0.1% of a core per unit from 32 devices
# on; the 10 MiB image on 32 slots under 64 MiB resident.
# Usage: bench/station.sh [path/to/pellar-cli]   (default: build/default/src/cli/pellar-cli)
#        COUNTS="32 256" RUNS=5 bench/station.sh   (other counts, more runs)
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/lib/station_files.sh"

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/default/src/cli/pellar-cli}
[[ -x $cli ]] || { echo "no pellar-cli at $cli; build first (cmake --build --preset default)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
counts=${COUNTS:-1 8 32 64 128 256}
runs=${RUNS:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The station keeps its units in the user's store by default: the runs get a store of their own,
# so that neither the figures depend on how large the user's store has grown nor the user's store
# fills with simulated units.
export XDG_DATA_HOME=$work/data
write_update_list "$work/list.txt"

load() { cut -d' ' -f1 /proc/loadavg; }
now_ns() { date +%s%N; }

# run COUNT: one station run on $work/sim.json; prints "wall user sys max_rss_kib passed".
# The wall time is taken to the nanosecond around the process, the CPU time to the millisecond by
# the shell (/usr/bin/time prints it to the hundredth: too coarse for 0.1 s); /usr/bin/time gives
# the peak resident memory.
run() {
  local count=$1 start end status=0
  start=$(now_ns)
  { time /usr/bin/time -f '%M' -o "$work/rss.txt" \
      "$cli" --simulate "$work/sim.json" station "$work/list.txt" --match 1234:5678 --once \
      2>"$work/stderr.txt" || status=$?; } 2>"$work/time.txt"
  end=$(now_ns)
  local passed
  passed=$(grep -c 'ended: passed' "$work/stderr.txt" || true)
  echo "$(((end - start) / 1000)) $(tail -n 1 "$work/time.txt") $(tail -n 1 "$work/rss.txt") $((status == 0 && passed == count))"
}
TIMEFORMAT='%3U %3S'

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

failed=0
head -c 102400 /dev/urandom >"$work/fw.bin"
echo "pellar-cli station --once, 102,400 bytes (floor 3.570 s), median of $runs runs; load = 1-min load average before / after"
printf '%7s %9s %8s %8s %8s %10s %10s %8s %9s %s\n' devices wall "x floor" "x one" "CPU s" "CPU/unit" "added" "RSS MiB" load result
one_wall=
one_cpu=
declare -A station_share
for count in $counts; do
  write_devices "$count" "$work/sim.json"
  load_before=$(load)
  : >"$work/runs.txt"
  for ((r = 0; r < runs; r++)); do run "$count" >>"$work/runs.txt"; done
  load_after=$(load)
  wall=$(awk '{ print $1 / 1e6 }' "$work/runs.txt" | median)
  cpu=$(awk '{ print $2 + $3 }' "$work/runs.txt" | median)
  share=$(awk -v n="$count" '{ print ($2 + $3) / ($1 / 1e6) / n * 100 }' "$work/runs.txt" | median)
  rss=$(awk '{ print $4 }' "$work/runs.txt" | sort -n | tail -n 1)
  all_passed=$(awk '!$5 { bad = 1 } END { print bad ? 0 : 1 }' "$work/runs.txt")
  # The first count's run stands for one device's when 1 is not asked.
  [[ -z $one_wall ]] && { one_wall=$wall; one_cpu=$cpu; one_count=$count; }
  # "added": what each unit beyond the first count's costs, in % of a core (the program's own
  # start and end left out); the goal is on CPU/unit, which counts them.
  verdict=$(awk -v n="$count" -v wall="$wall" -v one="$one_wall" -v cpu="$cpu" -v share="$share" -v rss="$rss" \
      -v one_cpu="$one_cpu" -v one_n="$one_count" -v ok="$all_passed" -v l0="$load_before" -v l1="$load_after" 'BEGIN {
    ratio = wall / (102 * 0.035)
    alone = wall / one
    added = n > one_n ? sprintf("%9.4f%%", (cpu - one_cpu) / (n - one_n) / wall * 100) : sprintf("%10s", "-")
    if (n >= 256 && alone > 1.01) ok = 0
    if (n >= 32 && share > 0.1) ok = 0
    printf "%7d %8.3fs %8.4f %8.4f %8.3f %9.4f%% %s %8.1f %4.2f/%-4.2f %s\n", n, wall, ratio, alone, cpu, share, added,
           rss / 1024, l0, l1, ok ? "ok" : "MISSED"
  }')
  echo "$verdict"
  [[ $verdict == *MISSED ]] && failed=1
  station_share[$count]=$share
done

# The same counts of units doing nothing but one unit's waits (bench/pacing_floor.cpp): what the
# protocol's pacing costs on this machine with one thread per unit (the station's design), and with
# one thread for all units' waits (an event loop) for comparison. Then both again with each packet's
# write held 1 ms in the kernel, as a real device's write is (the simulated device's is not): the
# loop hands the writes to a pool of 8 threads.
floor_program=$work/pacing_floor
floor() {  # floor COUNT MODE [WRITERS]: median "wall CPU share" of RUNS runs
  local count=$1 r start end
  : >"$work/floor.txt"
  for ((r = 0; r < runs; r++)); do
    start=$(now_ns)
    { time "$floor_program" "$@"; } 2>"$work/time.txt"
    end=$(now_ns)
    echo "$(((end - start) / 1000)) $(tail -n 1 "$work/time.txt")" >>"$work/floor.txt"
  done
  echo "$(awk '{ print $1 / 1e6 }' "$work/floor.txt" | median)" \
    "$(awk '{ print $2 + $3 }' "$work/floor.txt" | median)" \
    "$(awk -v n="$count" '{ print ($2 + $3) / ($1 / 1e6) / n * 100 }' "$work/floor.txt" | median)"
}
if "${CXX:-c++}" -std=c++20 -O2 -pthread -o "$floor_program" "$root/bench/pacing_floor.cpp" 2>"$work/cxx.txt"; then
  echo "the waits alone (102 x 30 ms + 5 ms per unit), median of $runs runs; station - waits = the station's own work"
  printf '%7s %9s %8s %10s %15s   %-20s   %s\n' units wall "CPU s" "CPU/unit" "station - waits" \
    "one loop: CPU/unit" "with real writes, CPU/unit: thread per unit, loop + 8 writers (wall)"
  for count in $counts; do
    read -r wall cpu share < <(floor "$count" threads)
    read -r _ _ loop_share < <(floor "$count" loop)
    read -r _ _ usb_share < <(floor "$count" threads-usb)
    read -r pool_wall _ pool_share < <(floor "$count" loop-usb 8)
    awk -v n="$count" -v wall="$wall" -v cpu="$cpu" -v share="$share" -v station="${station_share[$count]}" \
        -v loop_share="$loop_share" -v usb_share="$usb_share" -v pool_share="$pool_share" -v pool_wall="$pool_wall" 'BEGIN {
      printf "%7d %8.3fs %8.3f %9.4f%% %14.4f%%   %18.4f%%   %9.4f%% %9.4f%% (%.3fs)\n", n, wall, cpu, share,
             station - share, loop_share, usb_share, pool_share, pool_wall
    }'
  done
else
  echo "the waits alone: no C++ compiler (${CXX:-c++}) to build bench/pacing_floor.cpp; skipped"
fi

# Instructions in user space, which the load does not change: 16 units less 1 unit, over 15.
if command -v valgrind >/dev/null; then
  instructions() {  # COUNT: instructions of one run under callgrind
    write_devices "$1" "$work/sim.json"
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
write_devices 32 "$work/sim.json"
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
