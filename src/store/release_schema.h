#pragma once

namespace pellar {

// Schema step 12: every unit names the release it was flashed from, and the store knows each
// release a station ran (its highest version per name, and how many units it has programmed
// against its cap).
extern const char* const kReleasesShared;
extern const char* const kReleasesPostgres;

}  // namespace pellar
