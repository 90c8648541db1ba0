#pragma once

#include <map>
#include <string>

namespace pellar {

// A ZPL file sent as it stands once its placeholders are filled, or a small text template laid
// out as a one-page PDF with a QR code.
enum class LabelKind { kZpl, kPdf };

// A station's label, as its profile's [label] table names it: read and checked when the profile
// is loaded, so a unit never meets a template that cannot be filled.
struct LabelSpec {
  LabelKind kind = LabelKind::kZpl;
  std::string template_path;  // resolved against the profile's folder
  std::string template_text;  // the file's contents when the profile was loaded
  std::string template_sha256;
  std::string printer;  // a CUPS queue's name, or socket://HOST:PORT for a raw label printer
  int copies = 1;
};

// What a label's placeholders are filled with: "SN", "CMEI", "AppKey" (any field the unit was
// given), "unit_id", "label", "release", "date".
using LabelValues = std::map<std::string, std::string>;

}  // namespace pellar
