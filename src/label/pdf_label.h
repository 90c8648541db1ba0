#pragma once

#include <string>

#include "label/label_spec.h"

namespace pellar {

// A PDF label's template, one instruction a line ("#" starts a comment line):
//   page WIDTH HEIGHT          the label's size in millimetres, once, before anything else
//   text X Y SIZE TEXT...      TEXT at X mm from the left, its baseline Y mm from the top, SIZE pt
//   qr X Y SIDE TEXT...        a QR code encoding TEXT, its top left at X, Y, SIDE mm square
// TEXT is the rest of the line and may hold placeholders. Refuses, naming the line, an unknown
// instruction, a bad number, something outside the page, and a text the core font cannot print.
bool CheckPdfTemplate(const std::string& text, std::string* error);

// The label as a one-page PDF. Refuses a value the core font cannot print (only Latin-1 can
// be) or a QR code with nothing to encode or too much.
bool RenderPdfLabel(const std::string& text, const LabelValues& values, std::string* document, std::string* error);

}  // namespace pellar
