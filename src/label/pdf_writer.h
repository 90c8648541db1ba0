#pragma once

#include <string>
#include <vector>

#include "label/qr_modules.h"

namespace pellar {

// A one-page PDF in points, its origin at the top left (the writer turns it to PDF's bottom left).
struct PdfPage {
  struct Text {
    double x = 0;
    double baseline = 0;
    double size = 10;
    std::string latin1;  // in the core font's WinAnsi encoding
  };
  struct Qr {
    double x = 0;
    double y = 0;
    double side = 0;  // the quiet zone included
    QrModules modules;
  };
  double width = 0;
  double height = 0;
  std::vector<Text> texts;
  std::vector<Qr> codes;
};

// The page as PDF 1.4: Helvetica (a core font every reader has), the texts, and each QR module as
// a filled square. Deterministic: the same page gives the same bytes, no date, no random id.
std::string WritePdf(const PdfPage& page);

}  // namespace pellar
