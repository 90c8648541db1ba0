#!/usr/bin/env bash
# The unit store on PostgreSQL under a factory's load: 8 station processes x 64 units at once (each
# unit: its row at the start, one claim of a counter value and a pool row, its completion with
# both bound) against a throw-away local server. Reports claims and unit rows per second with
# p50/p99 latency, the store's time per unit and its share of a unit, and the ratio of what the
# server did to a 100-station factory's load (100 stations x 64 ports, a unit every 6 minutes per
# port: 17.8 units/s, so 17.8 claims/s and 35.6 unit rows/s).
# Then one station through its outbox and reserve, as a station works on a factory's store.
# Usage: bench/store.sh [STATIONS [UNITS [UNIT_SECONDS]]]   (default 8 64 3.57; UNIT_SECONDS is the
# time of one unit on a station, by default the update floor of bench/station.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build/default/tests/pellar_store_tests
[[ -x $program ]] || { echo "no $program; build first (cmake --build --preset default)" >&2; exit 2; }
stations=${1:-8}
units=${2:-64}
unit_seconds=${3:-3.57}

work=$(mktemp -d /tmp/pellar-bench-XXXXXX)
server=$work/pg
cleanup() { "$program" --stop-server "$server" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
chmod 755 "$work"
"$program" --start-server "$server"
database=bench$$
runas=(); [[ $(id -u) -eq 0 ]] && runas=(runuser -u postgres --)
"${runas[@]}" psql -q -h "$server" -U postgres -d postgres -c "CREATE DATABASE $database"
uri="postgresql://postgres@/$database?host=$server"
"$root/build/default/src/cli/pellar-cli" store init "$uri" 2>/dev/null
total=$(((stations + 1) * units + 64))  # the later phases take their own
"${runas[@]}" psql -q -h "$server" -U postgres -d "$database" -c \
  "SET ROLE pellar_admin; SET search_path = pellar; SELECT define_counter('sn', 'SN-{n:07}', 1, 9999999);
   INSERT INTO pools VALUES ('cmei', '[\"CMEI\",\"AppKey\"]');
   INSERT INTO pool_rows SELECT i, 'cmei', i + 1, 'free', NULL, NULL FROM generate_series(1, $total) i;
   INSERT INTO pool_values SELECT i, 'cmei', 'CMEI', 'C' || i FROM generate_series(1, $total) i;
   INSERT INTO pool_values SELECT i, 'cmei', 'AppKey', 'K' || i FROM generate_series(1, $total) i;" >/dev/null

"$program" --bench "$uri" "$stations" "$units" "$work" | tee "$work/figures"
# The same units as one station sees them: through its local outbox, values from its reserve.
XDG_DATA_HOME=$work/data "$program" --bench-station "$uri" "$units" | tee -a "$work/figures"
awk -v unit="$unit_seconds" '
  /^claims:/ { claims = $3 + 0 }
  /^unit rows/ { rows = $7 + 0 }
  /^store time per unit, one at a time/ { store = $(NF - 1) + 0 }
  /^outbox time per unit, one at a time/ { outbox = $(NF - 1) + 0 }
  END {
    printf "share of a %.2f s unit, one at a time: %.3f%% straight on the server, %.3f%% through the outbox\n",
           unit, store / (unit * 1000) * 100, outbox / (unit * 1000) * 100
    printf "against a 100-station factory (17.8 claims/s, 35.6 rows/s): claims x%.0f, unit rows x%.0f\n",
           claims / (6400 / 360), rows / (2 * 6400 / 360)
  }' "$work/figures"
