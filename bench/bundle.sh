#!/usr/bin/env bash
# Verifying a signed release whose firmware is 10 MiB (two files of 5 MiB), as a station does before
# it runs one: `pellar-cli bundle verify` from start to exit (reading the file, the signature, every
# member's size and SHA-256). Goal: at most 50 ms. Prints the median and the fastest of RUNS runs,
# and the same for `pellar-cli --version` (the start-up alone) for comparison.
# Usage: bench/bundle.sh [PELLAR_CLI] [RUNS]   (defaults: build/default/src/cli/pellar-cli, 31)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/default/src/cli/pellar-cli}
runs=${2:-31}
[[ -x $cli ]] || { echo "no pellar-cli at $cli; build first (cmake --build --preset default)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/line/fw" "$work/keys"
head -c 5242880 /dev/urandom >"$work/line/fw/app.bin"
head -c 5242880 /dev/urandom >"$work/line/fw/res.bin"
printf '[Update_Info]\nfile_num=2\n[file1]\nfilename=fw/app.bin\nDevicefilePath=app.bin\n[file2]\nfilename=fw/res.bin\nDevicefilePath=res.bin\n' \
  >"$work/line/list.txt"
"$cli" key new "$work/bench" --owner bench >/dev/null 2>&1
cp "$work/bench.pub" "$work/keys/"
"$cli" bundle create --list "$work/line/list.txt" --match 1234:5678 --key "$work/bench.key" \
  -o "$work/bench.pbundle" --version 1.0.0 2>/dev/null
"$cli" bundle verify "$work/bench.pbundle" --keys "$work/keys" >/dev/null

# "WALL CPU" milliseconds of one command (CPU: user + system), from bash's own clock. On a shared
# machine the wall time waits for the cores too; the CPU time is what the check costs.
elapsed_ms() {
  local TIMEFORMAT='%R %U %S'
  local times
  times=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  read -r wall user system <<<"$times"
  echo "$wall $user $system" | awk '{printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000}'
}

# "wall-median wall-fastest cpu-median cpu-fastest" of RUNS runs of a command.
measure() {
  local lines=()
  for ((i = 0; i < runs; i++)); do lines+=("$(elapsed_ms "$@")"); done
  local walls cpus
  walls=$(printf '%s\n' "${lines[@]}" | awk '{print $1}' | sort -n)
  cpus=$(printf '%s\n' "${lines[@]}" | awk '{print $2}' | sort -n)
  printf '%s\n' "$walls" | awk '{a[NR]=$1} END {printf "%s %s ", a[int((NR+1)/2)], a[1]}'
  printf '%s\n' "$cpus" | awk '{a[NR]=$1} END {printf "%s %s\n", a[int((NR+1)/2)], a[1]}'
}

read -r verify_wall verify_wall_fastest verify_cpu verify_cpu_fastest < <(measure "$cli" bundle verify "$work/bench.pbundle" --keys "$work/keys")
read -r start_wall start_wall_fastest start_cpu start_cpu_fastest < <(measure "$cli" --version)
size=$(stat -c %s "$work/bench.pbundle")
echo "bundle of $size bytes (10 MiB of firmware), $runs runs each; median (fastest) in ms"
echo "bundle verify:        wall $verify_wall ($verify_wall_fastest), CPU $verify_cpu ($verify_cpu_fastest); goal: at most 50"
echo "pellar-cli --version: wall $start_wall ($start_wall_fastest), CPU $start_cpu ($start_cpu_fastest) (start-up alone)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
