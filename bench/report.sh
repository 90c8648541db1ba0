#!/usr/bin/env bash
# pellar-cli report on a SQLite store of a million units: 64 slots of one station with two bad
# sockets and a bad hub port, a mix of failure codes and retries. The first SHIFT units are made
# through the store's own interface (bench mode of the store test program); copies of them, each
# moved on in time by the shift's span, make up the rest, since a million units one transaction
# at a time would take hours. Prints the report's time for the whole store and for one shift of
# SHIFT units, and the text report. Goals: 3 s whole, 0.3 s a shift.
# Usage: bench/report.sh [UNITS [SHIFT]]   (default 1000000 10000); KEEP=FOLDER keeps the store.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build/default/tests/pellar_store_tests
cli=$root/build/default/src/cli/pellar-cli
[[ -x $program && -x $cli ]] || { echo "build pellar_store_tests and pellar-cli first" >&2; exit 2; }
units=${1:-1000000}
shift_units=${2:-10000}
work=${KEEP:-$(mktemp -d /tmp/pellar-bench-XXXXXX)}
mkdir -p "$work"
[[ -n ${KEEP:-} ]] || trap 'rm -rf "$work"' EXIT
store=$work/report.db
rm -f "$store"

"$program" --bench-report-store "$store" "$shift_units"
copies=$(((units + shift_units - 1) / shift_units - 1))
span=$(sqlite3 "$store" "SELECT CAST(ceil((julianday(max(ended)) - julianday(min(started))) * 86400) AS INTEGER) FROM units")
sqlite3 "$store" <<SQL
PRAGMA synchronous = OFF;
CREATE TEMP TABLE copies AS WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < $copies) SELECT n FROM k;
INSERT INTO units (id, run_id, station, port, label, path, sn, result, started, ended, profile_sha256, rework_of,
                   fields, record, code, device_unit, attempt, seconds)
  SELECT u.id || '-' || k.n, u.run_id, u.station, u.port, u.label, u.path, CASE WHEN u.sn = '' THEN '' ELSE u.sn || '-' || k.n END,
         u.result, strftime('%Y-%m-%dT%H:%M:%fZ', u.started, '+' || (k.n * $span) || ' seconds'),
         strftime('%Y-%m-%dT%H:%M:%fZ', u.ended, '+' || (k.n * $span) || ' seconds'), u.profile_sha256, u.rework_of,
         u.fields, u.record, u.code, u.device_unit || '-' || k.n, u.attempt, u.seconds
  FROM units u, copies k WHERE u.id NOT LIKE '%-%-%-%-%-%';
INSERT INTO unit_summaries (device_unit, station, port, label, profile_sha256, attempts, passed, first_passed,
                            last_passed, first_started, last_started, stations, profiles)
  SELECT s.device_unit || '-' || k.n, s.station, s.port, s.label, s.profile_sha256, s.attempts, s.passed, s.first_passed,
         s.last_passed, strftime('%Y-%m-%dT%H:%M:%fZ', s.first_started, '+' || (k.n * $span) || ' seconds'),
         strftime('%Y-%m-%dT%H:%M:%fZ', s.last_started, '+' || (k.n * $span) || ' seconds'), s.stations, s.profiles
  FROM unit_summaries s, copies k WHERE s.device_unit NOT LIKE '%-%-%-%-%-%';
ANALYZE;
SQL
rows=$(sqlite3 "$store" "SELECT count(*) FROM units")
distinct=$(sqlite3 "$store" "SELECT count(DISTINCT device_unit) FROM units")
echo "store: $distinct units, $rows attempts ($(du -h "$store" | cut -f1))"

# A shift in the middle of the store: SHIFT units from the start of one copy.
since=$(sqlite3 "$store" "SELECT strftime('%Y-%m-%dT%H:%M:%SZ', min(started), '+' || ($((copies / 2)) * $span) || ' seconds') FROM units")
until=$(sqlite3 "$store" "SELECT strftime('%Y-%m-%dT%H:%M:%SZ', '$since', '+$span seconds')")
time_of() {
  local best=999999 start end took
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$cli" report --store "$store" "$@" --json >/dev/null 2>&1
    end=$(date +%s%N)
    took=$(((end - start) / 1000000))
    ((took < best)) && best=$took
  done
  echo "$best"
}
echo "report of the whole store: $(time_of) ms (best of 3; goal 3000 ms)"
echo "report of one shift ($since to $until): $(time_of --since "$since" --until "$until") ms (best of 3; goal 300 ms)"
"$cli" report --store "$store" 2>/dev/null
