#!/usr/bin/env bash
# pellar-cli report on a store of a million units: 64 slots of one station with two bad sockets and
# a bad hub port, a mix of failure codes and retries. The first SHIFT units are made through the
# store's own interface (bench mode of the store test program); copies of them, each moved on in
# time by the shift's span, make up the rest, since a million units one transaction at a time would
# take hours. Prints the report's time for the whole store and for one shift of SHIFT units (best
# of 3, wall clock, and the CPU time of pellar-cli), and the text report.
# Goals: SQLite 3 s whole, 0.3 s a shift; PostgreSQL 5 s whole.
# Usage: bench/report.sh [--postgres] [UNITS [SHIFT]]   (default 1000000 10000)
#   --postgres: on a throw-away local PostgreSQL server instead of a SQLite file.
#   KEEP=FOLDER keeps the store's folder (KEEP_SERVER=1 leaves its PostgreSQL server running, to be
#   stopped with pellar_store_tests --stop-server FOLDER/pg); HTML=FILE writes the whole store's page.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build/default/tests/pellar_store_tests
cli=$root/build/default/src/cli/pellar-cli
[[ -x $program && -x $cli ]] || { echo "build pellar_store_tests and pellar-cli first" >&2; exit 2; }
backend=sqlite
if [[ ${1:-} == --postgres ]]; then backend=postgres; shift; fi
units=${1:-1000000}
shift_units=${2:-10000}
work=${KEEP:-$(mktemp -d /tmp/pellar-bench-XXXXXX)}
mkdir -p "$work"
cleanup() {
  if [[ $backend == postgres && -z ${KEEP_SERVER:-} ]]; then "$program" --stop-server "$work/pg" >/dev/null 2>&1 || true; fi
  [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

if [[ $backend == sqlite ]]; then
  store=$work/report.db
  rm -f "$store"
  sql() { sqlite3 "$store"; }
  # A time moved on by k.n spans, the span in seconds from first start to last end, and a time
  # moved on by a number of seconds.
  moved() { echo "strftime('%Y-%m-%dT%H:%M:%fZ', $1, '+' || (k.n * $span) || ' seconds')"; }
  span_sql="SELECT CAST(ceil((julianday(max(ended)) - julianday(min(started))) * 86400) AS INTEGER) FROM units"
  later() { echo "strftime('%Y-%m-%dT%H:%M:%SZ', $1, '+' || ($2) || ' seconds')"; }
  copies_table="WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < \$copies) SELECT n FROM k"
  prelude="PRAGMA synchronous = OFF;"
  finish="ANALYZE;"
else
  chmod 755 "$work"
  "$program" --start-server "$work/pg"
  runas=()
  [[ $(id -u) -eq 0 ]] && runas=(runuser -u postgres --)
  "${runas[@]}" psql -q -h "$work/pg" -U postgres -d postgres -c "CREATE DATABASE report"
  store="postgresql://postgres@/report?host=$work/pg"
  "$cli" store init "$store" >/dev/null 2>&1
  sql() { PGOPTIONS=-csearch_path=pellar "${runas[@]}" psql -X -q -A -t -v ON_ERROR_STOP=1 -h "$work/pg" -U postgres -d report; }
  moved() {
    echo "to_char((CAST($1 AS timestamptz) + k.n * $span * interval '1 second') AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')"
  }
  span_sql="SELECT CAST(ceil(extract(epoch FROM (CAST(max(ended) AS timestamptz) - CAST(min(started) AS timestamptz)))) AS INTEGER) FROM units"
  later() {
    echo "to_char((CAST($1 AS timestamptz) + ($2) * interval '1 second') AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"
  }
  copies_table="SELECT generate_series(1, \$copies) AS n"
  prelude=""
  finish="VACUUM ANALYZE;"  # what autovacuum does on a server that runs for days
fi

"$program" --bench-report-store "$store" "$shift_units"
copies=$(((units + shift_units - 1) / shift_units - 1))
span=$(sql <<<"$span_sql;")
copies_sql=${copies_table//\$copies/$copies}
sql <<SQL
$prelude
CREATE TEMP TABLE copies AS $copies_sql;
INSERT INTO units (id, run_id, station, port, label, path, sn, result, started, ended, profile_sha256, rework_of,
                   fields, record, code, device_unit, attempt, seconds)
  SELECT u.id || '-' || k.n, u.run_id, u.station, u.port, u.label, u.path, CASE WHEN u.sn = '' THEN '' ELSE u.sn || '-' || k.n END,
         u.result, $(moved u.started), $(moved u.ended), u.profile_sha256, u.rework_of,
         u.fields, u.record, u.code, u.device_unit || '-' || k.n, u.attempt, u.seconds
  FROM units u, copies k WHERE u.id NOT LIKE '%-%-%-%-%-%';
INSERT INTO unit_summaries (device_unit, station, port, label, profile_sha256, attempts, passed, first_passed,
                            last_passed, first_started, last_started, stations, profiles)
  SELECT s.device_unit || '-' || k.n, s.station, s.port, s.label, s.profile_sha256, s.attempts, s.passed, s.first_passed,
         s.last_passed, $(moved s.first_started), $(moved s.last_started), s.stations, s.profiles
  FROM unit_summaries s, copies k WHERE s.device_unit NOT LIKE '%-%-%-%-%-%';
$finish
SQL
rows=$(sql <<<"SELECT count(*) FROM units;")
distinct=$(sql <<<"SELECT count(*) FROM unit_summaries;")
echo "store ($backend): $distinct units, $rows attempts"

# A shift in the middle of the store: SHIFT units from the start of one copy.
since=$(sql <<<"SELECT $(later "min(started)" "$((copies / 2)) * $span") FROM units;")
until=$(sql <<<"SELECT $(later "'$since'" "$span");")
time_of() {
  local best=999999 best_cpu=0 start end took cpu
  for _ in 1 2 3; do
    start=$(date +%s%N)
    /usr/bin/time -o "$work/cpu" -f '%U %S' "$cli" report --store "$store" "$@" --json >/dev/null 2>&1
    cpu=$(tail -1 "$work/cpu")
    end=$(date +%s%N)
    took=$(((end - start) / 1000000))
    if ((took < best)); then best=$took; best_cpu=$(awk '{ printf "%d", ($1 + $2) * 1000 }' <<<"$cpu"); fi
  done
  echo "$best ms, pellar-cli CPU $best_cpu ms"
}
goal=3000
[[ $backend == postgres ]] && goal=5000
echo "report of the whole store: $(time_of) (best of 3; goal $goal ms)"
echo "report of one shift ($since to $until): $(time_of --since "$since" --until "$until") (best of 3; goal 300 ms)"
"$cli" report --store "$store" 2>/dev/null
[[ -z ${HTML:-} ]] || "$cli" report --store "$store" --html "$HTML" 2>/dev/null
