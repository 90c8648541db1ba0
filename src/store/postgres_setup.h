#pragma once

#include <string>

namespace pellar {

// The roles a factory's store grants: stations connect as (or as members of) the first, the
// administrator who imports pools and corrects records as the second.
inline constexpr const char* kStationRole = "pellar_station";
inline constexpr const char* kAdministratorRole = "pellar_admin";

// Creates the two roles when missing, the schema "pellar" owned by the administrator role, and
// brings it to this program's version. Run by a database superuser, or by a member of
// pellar_admin once the roles exist. What was done goes to *report, line by line.
bool InitPostgresStore(const std::string& location, std::string* report, std::string* error);

}  // namespace pellar
