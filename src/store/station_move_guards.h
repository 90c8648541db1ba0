#pragma once

namespace pellar {

// The moves a factory's station role may make on runs, claims and bindings (PostgreSQL): all
// stations share that role, so the database itself refuses what no station ever does on purpose:
// unbinding or moving a bound value, touching another station's live run or its claims.
extern const char* const kStationMoveGuardsPostgres;

}  // namespace pellar
