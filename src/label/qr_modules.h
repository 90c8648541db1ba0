#pragma once

#include <string>
#include <vector>

namespace pellar {

// A QR code's modules, row by row; true is dark.
using QrModules = std::vector<std::vector<bool>>;

// Encodes `data` (bytes as they stand) at error-correction level M in the smallest version that
// holds it. False with the reason for no data or more than a QR code holds.
bool EncodeQr(const std::string& data, QrModules* modules, std::string* error);

}  // namespace pellar
