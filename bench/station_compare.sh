#!/usr/bin/env bash
# Two (or more) pellar-cli programs on the same N simulated devices, run by turns: on a machine
# whose speed drifts from minute to minute (a shared virtual machine), only runs taken side by side
# compare. Each run: `station --once` on a file of 102,400 bytes, its wall time and its CPU time
# (bash's time, to the millisecond), the CPU per unit in % of one core. Every program gets a store
# of its own, made fresh.
# Usage: bench/station_compare.sh COUNT ROUNDS PELLAR_CLI...
#   e.g. bench/station_compare.sh 256 3 /tmp/old/pellar-cli build/default/src/cli/pellar-cli
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/lib/station_files.sh"

[[ $# -ge 3 ]] || { sed -n '2,8p' "$0" >&2; exit 2; }
count=$1 rounds=$2
shift 2
for cli in "$@"; do [[ -x $cli ]] || { echo "not a program: $cli" >&2; exit 2; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
write_update_list "$work/list.txt"
head -c 102400 /dev/urandom >"$work/fw.bin"
write_devices "$count" "$work/sim.json"

TIMEFORMAT='%3R %3U %3S'
printf '%-6s %-40s %8s %8s %9s\n' round program wall "CPU s" CPU/unit
for ((round = 1; round <= rounds; round++)); do
  index=0
  for cli in "$@"; do
    index=$((index + 1))
    export XDG_DATA_HOME=$work/data-$index
    times=$({ time "$cli" --simulate "$work/sim.json" station "$work/list.txt" --match 1234:5678 --once \
      >/dev/null 2>&1; } 2>&1)
    read -r wall user system <<<"$times"
    awk -v r="$round" -v cli="$cli" -v n="$count" -v wall="$wall" -v cpu="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" 'BEGIN {
      printf "%-6d %-40s %7.3fs %8.3f %8.4f%%\n", r, substr(cli, length(cli) > 40 ? length(cli) - 39 : 1), wall, cpu, cpu / wall / n * 100
    }'
  done
done
