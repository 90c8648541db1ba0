#!/usr/bin/env bash
# Provisioning at a station's scale, on the real clock: 64 simulated units, each given three fields
# (SN from a counter, CMEI and AppKey from one pool row), written and read back after an update of
# 102,400 bytes (102 packets: a pacing floor of 102 x 35 ms = 3.57 s). The field exchanges have no
# fixed wait of their own, so the floor of a provisioned unit is the update's; the simulated device
# answers them at once, and the unit's exchanges are timed from its trace to say so.
# Reports, for the provisioned run and for the same run without a profile (its units still recorded
# in the store): wall against the floor (goal <= 1.01), CPU (user + system) per unit in % of a core,
# the store's time per unit (from pellar_store_tests' bench on a copy of the run's SQLite store) and
# the CPU that provisioning adds per unit.
# Then the same provisioned run with a test step of TEST_SECONDS (default 2) on every unit, all at
# once (parallel = UNITS): its wall against the provisioned run's (goal: it grows by no more than
# the longest test's own time, as the records give it).
# Then the same with labels: FAILING_PORTS (default "1-3 1-17 1-40") fail their test, every other
# unit's label goes to a raw printer on 127.0.0.1 (a python3 listener); its wall against the
# provisioned run's (goal: it grows by no more than the longest test's own time), and every label
# printed is a passed unit's, once.
# Then a pool import during a shift: IMPORT_ROWS rows (default 300,000) into a pool that holds
# POOL_ROWS (default 1,000,000) on SQLite, while a claimer takes a row every 20 ms as a station's
# units do; reports the import's time (goal <= 10 s) and the claimer's longest wait (goal <= 1 s).
# Usage: bench/provision.sh [UNITS]   (default 64; UNITS=0 runs only the import)
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/lib/station_files.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
cli=$root/build/default/src/cli/pellar-cli
store_bench=$root/build/default/tests/pellar_store_tests
for program in "$cli" "$store_bench"; do
  [[ -x $program ]] || { echo "no $program; build first (cmake --build --preset default)" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
units=${1:-64}

work=$(mktemp -d /tmp/pellar-provision-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data  # the plain run's default store: not the user's

# pool_csv FILE FROM COUNT: a CMEI/AppKey pool file of COUNT rows, numbered from FROM.
pool_csv() {
  awk -v from="$2" -v count="$3" 'BEGIN { print "CMEI,AppKey"; for (i = from; i < from + count; i++)
    printf "86%013d,%032x\n", i, i }' >"$1"
}

# The import during a shift: prints "seconds longest_wait_ms claims".
import_during_shift() {
  local store=$work/import.db
  pool_csv "$work/base.csv" 0 "${POOL_ROWS:-1000000}"
  pool_csv "$work/more.csv" "${POOL_ROWS:-1000000}" "${IMPORT_ROWS:-300000}"
  "$cli" store init "$store" 2>/dev/null  # a store named with --store is made only by store init
  "$cli" pool import big "$work/base.csv" --store "$store" 2>/dev/null
  "$store_bench" --bench-claim-wait "$store" big "$work/stop" >"$work/claims.txt" 2>"$work/slow.txt" &
  local claimer=$!
  sleep 1
  local start end
  start=$(date +%s.%N)
  "$cli" pool import big "$work/more.csv" --store "$store" 2>/dev/null
  end=$(date +%s.%N)
  sleep 1
  touch "$work/stop"
  wait "$claimer"
  awk -v s="$start" -v e="$end" '{ print e - s, $(NF - 1), $2 }' "$work/claims.txt"
  cat "$work/slow.txt" >&2
}

report_import() {
  local import_s wait_ms claims
  read -r import_s wait_ms claims < <(import_during_shift)
  printf "pool import of %d rows into a pool of %d (SQLite): %.2f s (goal <= 10 s: %s); a claimer's longest wait %.1f ms over %d claims (goal <= 1000 ms: %s)\n" \
    "${IMPORT_ROWS:-300000}" "${POOL_ROWS:-1000000}" "$import_s" "$(awk -v t="$import_s" 'BEGIN { print t <= 10 ? "met" : "MISSED" }')" \
    "$wait_ms" "${claims%,}" "$(awk -v t="$wait_ms" 'BEGIN { print t <= 1000 ? "met" : "MISSED" }')"
}
if ((units == 0)); then
  report_import
  exit 0
fi

head -c 102400 /dev/urandom >"$work/fw.bin"
write_update_list "$work/list.txt"
{
  printf '{"devices":['
  for ((i = 0; i < units; i++)); do
    ((i > 0)) && printf ','
    printf '{"vid":"0x1234","pid":"0x5678","path":"sim:%d","port":"1-%d","fields":{"Version":"1.0"},' "$i" "$i"
    printf '"after_update":{"Version":"2.0"}}'
  done
  printf ']}\n'
} >"$work/sim.json"
{
  echo "CMEI,AppKey"
  for ((i = 0; i < units * 3; i++)); do printf '8600%011d,%032x\n' "$i" "$i"; done
} >"$work/cmei.csv"
cat >"$work/line.toml" <<EOF
name = "bench"
list = "list.txt"
match = "1234:5678"
expect_version = "2.0"
store = "units.db"
[assign]
SN = { counter = "sn", format = "SN-{n:07}", first = 1, last = 9999999 }
CMEI = { pool = "cmei" }
AppKey = { pool = "cmei" }
EOF
"$cli" store init "$work/units.db" 2>/dev/null
"$cli" pool import cmei "$work/cmei.csv" --store "$work/units.db" >/dev/null

# run NAME ARGS...: one station run; prints "wall user sys". With allow_failed set, units that
# failed (exit 1) are expected.
run() {
  local name=$1
  shift
  local status=0
  /usr/bin/time -f '%e %U %S' -o "$work/$name.time" "$cli" --simulate "$work/sim.json" --trace "$work/$name.trace" \
    station "$@" --once >/dev/null 2>"$work/$name.err" || status=$?
  if ((status != 0)) && ! [[ ${allow_failed:-} && $status == 1 ]]; then
    cat "$work/$name.err" >&2
    exit 1
  fi
  tail -n 1 "$work/$name.time"
}
read -r p_wall p_user p_sys < <(run provisioned --profile "$work/line.toml")
read -r b_wall b_user b_sys < <(run plain "$work/list.txt" --match 1234:5678)
passed=$("$cli" units --store "$work/units.db" --result passed --csv | tail -n +2 | wc -l)

# The test step: a script that takes TEST_SECONDS and reports one measurement within its limits.
test_seconds=${TEST_SECONDS:-2}
printf '#!/bin/sh\nsleep %s\necho '"'"'{"measurements":[{"name":"current","value":150,"unit":"mA","low":100,"high":200}]}'"'"'\n' \
  "$test_seconds" >"$work/check"
chmod +x "$work/check"
sed -e 's/^name = "bench"/name = "bench tested"\nrecord = "tested.jsonl"/' "$work/line.toml" >"$work/tested.toml"
printf '[test]\ncommand = ["./check"]\ntimeout = 60\nparallel = %d\n' "$units" >>"$work/tested.toml"
read -r t_wall _ _ < <(run tested --profile "$work/tested.toml")
read -r t_passed t_longest < <(python3 - "$work/tested.jsonl" <<'PY'
import json, sys
lines = [json.loads(text) for text in open(sys.argv[1])]
passed = sum(1 for line in lines if line["result"] == "passed" and line["test"]["verdict"] == "passed")
print(passed, max(line["test"]["seconds"] for line in lines))
PY
)

# The test step and a label for every good unit, printed to a raw printer on 127.0.0.1 (a listener
# that keeps every byte); the units on FAILING_PORTS fail their test and must get no label.
failing_ports=" ${FAILING_PORTS:-1-3 1-17 1-40} "
# shellcheck disable=SC2016 # $PELLAR_PORT is the test script's to expand
printf '#!/bin/sh\nsleep %s\ncase "%s" in *" $PELLAR_PORT "*) exit 1;; esac\necho "{}"\n' \
  "$test_seconds" "$failing_ports" >"$work/check-some"
chmod +x "$work/check-some"
printf '^XA^FD{SN}|{CMEI}^FS^XZ\n' >"$work/unit.zpl"
python3 - "$work/printer.port" "$work/printed.zpl" <<'PY' &
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(64)
server.settimeout(600)  # ends by itself should the bench be cut short
open(sys.argv[1], "w").write(str(server.getsockname()[1]))
with open(sys.argv[2], "ab", buffering=0) as out:
    while True:
        connection, _ = server.accept()
        with connection:
            while data := connection.recv(65536):
                out.write(data)
PY
listener=$!
trap 'kill "$listener" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [[ -s $work/printer.port ]] && break; sleep 0.1; done
sed -e 's/^name = "bench"/name = "bench labelled"\nrecord = "labelled.jsonl"/' "$work/line.toml" >"$work/labelled.toml"
printf '[test]\ncommand = ["./check-some"]\ntimeout = 60\nparallel = %d\n' "$units" >>"$work/labelled.toml"
printf '[label]\ntemplate = "unit.zpl"\nprinter = "socket://127.0.0.1:%s"\ncopies = 1\n' "$(cat "$work/printer.port")" \
  >>"$work/labelled.toml"
read -r l_wall _ _ < <(allow_failed=1 run labelled --profile "$work/labelled.toml")
kill "$listener" 2>/dev/null || true
read -r l_passed l_failed l_printed l_wrong l_longest < <(python3 - "$work/labelled.jsonl" "$work/printed.zpl" <<'PY'
import json, sys
lines = [json.loads(text) for text in open(sys.argv[1])]
units = [line for line in lines if "result" in line]
passed = {line["identity"]["SN"] for line in units if line["result"] == "passed"}
failed = {line.get("identity", {}).get("SN") for line in units if line["result"] != "passed"}
printed = [label.split("^FD")[1].split("|")[0] for label in open(sys.argv[2]).read().split("^XZ") if "^FD" in label]
wrong = sum(1 for sn in printed if sn not in passed or sn in failed) + len(printed) - len(set(printed))
print(len(passed), len(failed), len(printed), wrong, max(line["test"]["seconds"] for line in units if "test" in line))
PY
)

# The field exchanges' own time, from the provisioned run's trace: every write and read of a field
# request (not an OTA one) and its answer, per unit.
exchange_ms=$(python3 - "$work/provisioned.trace" "$units" <<'PY'
import json, sys
total, units = 0.0, int(sys.argv[2])
last_write = {}
for text in open(sys.argv[1]):
    line = json.loads(text)
    device, op = line.get("device"), line.get("op")
    if op == "write" and not line.get("data", "")[6:10] in ("0030", "5031", "0032", "0033"):
        last_write[device] = line["t"]
    elif op == "read" and device in last_write:
        total += line["t"] - last_write.pop(device)
print("%.3f" % (total / units))
PY
)

cp "$work/units.db" "$work/copy.db"
# SQLite takes one writer at a time: the store's own time per unit is the bench's wall time over
# its units; each unit's wait when all come at once is the latency the bench reports.
read -r store_serial_ms store_ms < <("$store_bench" --bench "$work/copy.db" 1 "$units" "$work" | awk -v n="$units" '
  /units at once:/ { wall = $(NF - 1) * 1000 / n }
  /^store time per unit/ { latency = $(NF - 1) }
  END { print wall, latency }')

awk -v n="$units" -v tw="$t_wall" -v pw="$p_wall" -v longest="$t_longest" -v passed="$t_passed" -v ts="$test_seconds" 'BEGIN {
  growth = tw - pw
  printf "test step of %s s on each of %d units (all at once): wall %.3f s against %.3f s untested, +%.3f s; longest test %.3f s; passed %d\n",
         ts, n, tw, pw, growth, longest, passed
  printf "goal: the wall grows by no more than the test'"'"'s own time: %s\n", growth <= longest ? "met" : "MISSED"
  exit passed == n && growth <= longest ? 0 : 1
}' || status=1
awk -v n="$units" -v lw="$l_wall" -v pw="$p_wall" -v longest="$l_longest" -v passed="$l_passed" -v failed="$l_failed" \
    -v printed="$l_printed" -v wrong="$l_wrong" 'BEGIN {
  growth = lw - pw
  printf "test step and labels on %d units (%d fail their test): wall %.3f s against %.3f s without either, +%.3f s; longest test %.3f s; labels printed %d for %d passed, %d for a unit that did not pass or twice\n",
         n, failed, lw, pw, growth, longest, printed, passed, wrong
  printf "goal: the wall grows by no more than the test'"'"'s own time, one label per good unit and none other: %s\n", growth <= longest && printed == passed && wrong == 0 ? "met" : "MISSED"
  exit growth <= longest && printed == passed && wrong == 0 ? 0 : 1
}' || status=1
awk -v n="$units" -v pw="$p_wall" -v pu="$p_user" -v ps="$p_sys" -v bw="$b_wall" -v bu="$b_user" -v bs="$b_sys" \
    -v store="$store_ms" -v serial="$store_serial_ms" -v exchanges="$exchange_ms" -v passed="$passed" -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
  floor = 102 * 0.035
  printf "%d units, load average %s; passed and provisioned: %d\n", n, load, passed
  printf "%-13s %8s %13s %15s\n", "", "wall", "x floor", "CPU/unit"
  printf "%-13s %7.3fs %8.4f (+%.3f s field exchanges) %6.3f%%\n", "provisioned", pw, pw / (floor + exchanges / 1000), exchanges / 1000, (pu + ps) / pw / n * 100
  printf "%-13s %7.3fs %8.4f %22s %6.3f%%\n", "plain", bw, bw / floor, "", (bu + bs) / bw / n * 100
  printf "provisioning adds %.2f ms of CPU per unit\n", ((pu + ps) - (bu + bs)) / n * 1000
  printf "the store (SQLite; start, claim, end of a unit): %.2f ms of its own per unit; %.1f ms waited per unit when %d come at once\n",
         serial, store, n
  ratio = pw / (floor + exchanges / 1000)
  printf "goal: provisioned wall within 1.01 x (floor + exchanges): %s\n", ratio <= 1.01 ? "met" : "MISSED"
  exit passed == n && ratio <= 1.01 ? 0 : 1
}' || status=1
report_import
exit "${status:-0}"
