#!/usr/bin/env bash
# The live metrics' scrape time at 256 slots: pellar-cli station on 256 simulated devices (every
# eighth refusing a data packet, every sixteenth unplugged, so that the scrape carries many
# series) with --metrics, scraped SCRAPES times (default 200) with curl while the units run and
# again once they ended. Prints, for each phase, the median, p95 and largest time of a whole
# scrape (connect, answer, transfer) and the size of the answer. Goal: at most 5 ms.
# Usage: bench/metrics.sh [path/to/pellar-cli]   (default: build/default/src/cli/pellar-cli)
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/lib/station_files.sh"

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/default/src/cli/pellar-cli}
[[ -x $cli ]] || { echo "no pellar-cli at $cli; build first (cmake --build --preset default)" >&2; exit 2; }
command -v curl >/dev/null || { echo "needs curl" >&2; exit 2; }
scrapes=${SCRAPES:-200}
count=256
port=${PORT:-19464}

work=$(mktemp -d)
export XDG_DATA_HOME=$work/data  # the run's units go to a store of its own
write_update_list "$work/list.txt"
head -c 20480 /dev/urandom >"$work/fw.bin"
{
  printf '{"devices":['
  for ((i = 0; i < count; i++)); do
    ((i > 0)) && printf ','
    rules=''
    ((i % 8 == 1)) && rules=',"rules":[{"command":"0x3200","answer":"refuse","status":3}]'
    ((i % 16 == 2)) && rules=',"rules":[{"command":"0x3200","answer":"unplug","after":2,"count":1}]'
    printf '{"vid":"0x1234","pid":"0x5678","path":"sim:%d","port":"1-%d"%s}' "$i" "$i" "$rules"
  done
  printf ']}\n'
} >"$work/sim.json"

"$cli" --simulate "$work/sim.json" station "$work/list.txt" --match 1234:5678 --metrics "127.0.0.1:$port" \
  2>"$work/stderr.txt" &
station=$!
trap 'kill -INT "$station" 2>/dev/null || true; wait "$station" 2>/dev/null || true; rm -rf "$work"' EXIT

url="http://127.0.0.1:$port/metrics"
accept='Accept: application/openmetrics-text; version=1.0.0'
for ((try = 0; try < 100; try++)); do
  curl -s -o /dev/null "$url" && break
  sleep 0.1
done

# scrape_phase NAME: SCRAPES scrapes by one curl, which keeps its connection as Prometheus does;
# prints the phase's figures in ms.
scrape_phase() {
  local urls=() i
  for ((i = 0; i < scrapes; i++)); do
    ((i > 0)) && urls+=(--next)
    urls+=(-s -w '%{time_total}\n' -H "$accept" -o "$work/answer.txt" "$url")
  done
  curl "${urls[@]}" >"$work/times.txt"
  sort -n "$work/times.txt" | awk -v name="$1" -v bytes="$(wc -c <"$work/answer.txt")" \
    '{ t[NR] = $1 * 1000 } END { printf "%-12s median %6.2f ms  p95 %6.2f ms  max %6.2f ms  (%d scrapes, %d bytes)\n",
       name, t[int(NR / 2) + 1], t[int(NR * 0.95)], t[NR], NR, bytes }'
}

echo "pellar-cli station, $count simulated devices, --metrics; a whole scrape by curl on this machine"
echo "load (1-min average) before: $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"
scrape_phase "running"
for ((try = 0; try < 300; try++)); do
  running=$(curl -s "$url" | awk '/^pellar_slots\{.*state="(running|idle)"/ { n += $2 } END { print n + 0 }')
  ended=$(curl -s "$url" | awk '/^pellar_unit_duration_seconds_count/ { print $2 }')
  ((running == 0 && ended >= count)) && break
  sleep 0.2
done
scrape_phase "all ended"
echo "series of pellar_units_total: $(grep -c '^pellar_units_total' "$work/answer.txt")"
