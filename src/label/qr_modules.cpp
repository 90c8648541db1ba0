/*
 * Encodes bytes into a QR module grid with libqrencode at level M, letting the library pick the
 * smallest version (0). It then copies the library's byte matrix into a bool grid, row by row.
 */
#include "label/qr_modules.h"

#include <qrencode.h>

#include <memory>

namespace pellar {

bool EncodeQr(const std::string& data, QrModules* modules, std::string* error) {
  // Empty data is refused before the library is called.
  if (data.empty()) {
    *error = "the QR code has nothing to encode";
    return false;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // The unique_ptr frees the code on every return path.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(data.size()), bytes, 0, QR_ECLEVEL_M), &QRcode_free);
  if (code == nullptr) {
    *error = "the QR code cannot hold " + std::to_string(data.size()) + " bytes";
    return false;
  }
  modules->assign(code->width, std::vector<bool>(code->width));
  for (int row = 0; row < code->width; ++row)
    for (int column = 0; column < code->width; ++column)
      (*modules)[row][column] = (code->data[row * code->width + column] & 1) != 0;
  return true;
}

}  // namespace pellar
