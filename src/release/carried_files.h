#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pellar {

// A signed release's own copies of the files its profile's steps run or read (the test program,
// the label template), written from the verified bytes into a new folder only this user can
// reach, so that nothing lying beside the bundle can stand in for them. The path (ending in "/")
// is shared; the folder is removed with its last holder. Null with *error when it cannot be made.
std::shared_ptr<const std::string> WriteCarriedFiles(const std::map<std::string, std::string>& members,
                                                     const std::vector<std::string>& names, std::string* error);

}  // namespace pellar
