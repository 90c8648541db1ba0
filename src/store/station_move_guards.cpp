#include "store/station_move_guards.h"

namespace pellar {

// A station names itself at the start of each of its transactions (set_config 'pellar.run',
// 'pellar.station', 'pellar.host'). It acts for a run that is its own, one of its own station name
// (the station started again), one on its own host (whose process it saw end), or one whose lease
// ran out. Those names are the station's word: they keep a station from taking what belongs to a
// live station elsewhere, and hand-typed SQL from taking anything that is live.
const char* const kStationMoveGuardsPostgres = R"sql(
CREATE FUNCTION acting_for(p_run text) RETURNS boolean LANGUAGE plpgsql STABLE
SET search_path = pellar, pg_temp AS $$
DECLARE
  r runs%ROWTYPE;
BEGIN
  IF p_run IS NULL OR p_run = current_setting('pellar.run', true) THEN RETURN true; END IF;
  SELECT * INTO r FROM runs WHERE run_id = p_run;
  IF NOT FOUND THEN RETURN false; END IF;
  -- A session that never named itself has NULL here: it acts for no live run.
  RETURN r.lease_until < (extract(epoch FROM clock_timestamp()) * 1000)::bigint
      OR r.station = COALESCE(current_setting('pellar.station', true), '')
      OR r.host = COALESCE(current_setting('pellar.host', true), '');
END $$;

CREATE FUNCTION value_move_guard() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF pg_has_role(current_user, 'pellar_admin', 'USAGE') THEN RETURN NEW; END IF;
  IF TG_OP = 'INSERT' THEN
    IF NEW.state NOT IN ('claimed', 'reserved', 'void') THEN
      RAISE EXCEPTION 'a station adds a value only as it claims it' USING ERRCODE = '42501';
    END IF;
  ELSIF OLD.state = 'bound' AND (NEW.unit_id IS DISTINCT FROM OLD.unit_id OR NEW.run_id IS DISTINCT FROM OLD.run_id) THEN
    RAISE EXCEPTION 'a bound value stays with unit %', OLD.unit_id USING ERRCODE = '42501';
  ELSIF OLD.state = 'void' AND OLD.unit_id IS NOT NULL AND NEW.unit_id IS DISTINCT FROM OLD.unit_id THEN
    RAISE EXCEPTION 'a void value stays with unit %', OLD.unit_id USING ERRCODE = '42501';
  ELSIF NOT acting_for(OLD.run_id) THEN
    RAISE EXCEPTION 'run % is another station''s and still live: its values are not this station''s to move',
      OLD.run_id USING ERRCODE = '42501';
  END IF;
  IF NOT acting_for(NEW.run_id) THEN
    RAISE EXCEPTION 'run % is another station''s and still live: this station claims for its own run only',
      NEW.run_id USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER counter_values_moves BEFORE INSERT OR UPDATE ON counter_values
  FOR EACH ROW EXECUTE FUNCTION value_move_guard();
CREATE TRIGGER pool_rows_moves BEFORE INSERT OR UPDATE ON pool_rows
  FOR EACH ROW EXECUTE FUNCTION value_move_guard();

CREATE FUNCTION run_move_guard() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF pg_has_role(current_user, 'pellar_admin', 'USAGE') THEN RETURN NEW; END IF;
  IF (NEW.run_id, NEW.station, NEW.host, NEW.pid, NEW.pid_start, NEW.profile_name, NEW.profile_sha256, NEW.started)
     IS DISTINCT FROM
     (OLD.run_id, OLD.station, OLD.host, OLD.pid, OLD.pid_start, OLD.profile_name, OLD.profile_sha256, OLD.started) THEN
    RAISE EXCEPTION 'run % keeps its station, process, profile and start', OLD.run_id USING ERRCODE = '42501';
  END IF;
  IF OLD.ended IS NOT NULL THEN
    RAISE EXCEPTION 'run % has ended: its row is not rewritten', OLD.run_id USING ERRCODE = '42501';
  END IF;
  IF NOT acting_for(OLD.run_id) THEN
    RAISE EXCEPTION 'run % of station % on % is still live: only that station ends it or renews its lease',
      OLD.run_id, OLD.station, OLD.host USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER runs_moves BEFORE UPDATE ON runs FOR EACH ROW EXECUTE FUNCTION run_move_guard();
)sql";

}  // namespace pellar
