#pragma once

#include <string>

namespace pellar {

// Ports in the order an operator counts them: runs of digits compare as numbers, so "1-2.10"
// comes after "1-2.9" and "1-10" after "1-9"; everything else compares by character.
bool PortBefore(const std::string& a, const std::string& b);

}  // namespace pellar
