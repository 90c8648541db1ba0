#include "store/release_schema.h"

namespace pellar {

// A release is known by its name and version: a bundle made again under the same ones shares its
// cap. `programmed` counts the units holding a slot; the CHECK makes the cap the schema's too.
const char* const kReleasesShared = R"sql(
ALTER TABLE units ADD COLUMN release_name TEXT;
ALTER TABLE units ADD COLUMN release_version TEXT;
ALTER TABLE units ADD COLUMN release_id TEXT;
ALTER TABLE units ADD COLUMN release_sha256 TEXT;
ALTER TABLE units ADD COLUMN release_signers TEXT;
CREATE INDEX units_release ON units (release_name, started);
CREATE TABLE releases (
  name TEXT NOT NULL,
  version TEXT NOT NULL,
  first_id TEXT NOT NULL,
  first_seen TEXT NOT NULL,
  programmed BIGINT NOT NULL DEFAULT 0 CHECK (programmed >= 0),
  PRIMARY KEY (name, version)
);
CREATE TABLE release_slots (
  unit_id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  version TEXT NOT NULL,
  FOREIGN KEY (name, version) REFERENCES releases (name, version)
);
)sql";

const char* const kReleasesPostgres = R"sql(
GRANT SELECT ON releases, release_slots TO pellar_station;
GRANT INSERT, UPDATE (programmed) ON releases TO pellar_station;
GRANT INSERT, DELETE ON release_slots TO pellar_station;
)sql";

}  // namespace pellar
