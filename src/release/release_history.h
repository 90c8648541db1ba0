#pragma once

#include <string>

#include "store/unit_store.h"

namespace pellar {

// No going back: a release whose name the store knows at a higher version is refused (the line
// would flash older firmware than it already has), unless the run allows it (--allow-older, then
// named in every record). An admitted release is made known to the store. False with *refusal.
bool AdmitRelease(UnitStore& store, const UnitRelease& release, bool allow_older, std::string* refusal);

}  // namespace pellar
