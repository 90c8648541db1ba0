#pragma once

#include "sim/link_factory.h"

namespace CLI {
class App;
}

namespace pellar {

// --simulate, --trace and --encoding, the same on both fronts; filled in when `app` is parsed.
void AddLinkOptions(CLI::App& app, LinkOptions& options);

}  // namespace pellar
