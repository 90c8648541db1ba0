/*
 * Serialises a PdfPage into a minimal PDF with five objects: catalog, page tree, page, Helvetica
 * font and content stream. The content stream draws each text and then each QR module as a filled
 * rectangle, turning the page's top-left y into PDF's bottom-left y. The byte offset of each
 * object is recorded as it is appended, so the xref table and startxref point at the right bytes.
 */
#include "label/pdf_writer.h"

#include <cstdio>

namespace pellar {
namespace {

// Modules of quiet zone on each side, as readers expect.
constexpr std::size_t kQuietZone = 4;

// Numbers are written with two decimals in fixed notation. For example, 141.732 is written as
// "141.73".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Inside a PDF literal string, '(', ')' and '\' are backslash-escaped, and every other byte is
// written raw. For example, a(b is written as (a\(b).
std::string PdfString(const std::string& latin1) {
  std::string out = "(";
  for (char c : latin1) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

std::string TextOperators(const PdfPage& page) {
  std::string out;
  for (const PdfPage::Text& text : page.texts)
    out += "BT /F1 " + Number(text.size) + " Tf " + Number(text.x) + " " + Number(page.height - text.baseline) +
           " Td " + PdfString(text.latin1) + " Tj ET\n";
  return out;
}

// Each code's side spans its modules plus a quiet zone on both sides. For example, a 56.69 pt side
// with 21 modules gives 56.69/29 ≈ 1.95 pt per module. Only dark modules are drawn. A rectangle's
// lower-left corner is at page.height − top − module.
std::string QrOperators(const PdfPage& page) {
  std::string out;
  for (const PdfPage::Qr& code : page.codes) {
    const double module = code.side / static_cast<double>(code.modules.size() + 2 * kQuietZone);
    for (std::size_t row = 0; row < code.modules.size(); ++row)
      for (std::size_t column = 0; column < code.modules[row].size(); ++column) {
        if (!code.modules[row][column]) continue;
        const double x = code.x + module * static_cast<double>(column + kQuietZone);
        const double top = code.y + module * static_cast<double>(row + kQuietZone);
        out += Number(x) + " " + Number(page.height - top - module) + " " + Number(module) + " " + Number(module) +
               " re\n";
      }
    // All of one code's rectangles form a single path, and one "f" fills it.
    out += "f\n";
  }
  return out;
}

}  // namespace

std::string WritePdf(const PdfPage& page) {
  // "0 g" sets the fill colour to black for both the texts and the QR squares.
  const std::string content = "0 g\n" + TextOperators(page) + QrOperators(page);
  // An object's number is its index plus one, so the "N 0 R" references here depend on this order.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(page.width) + " " + Number(page.height) +
          "] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  // The second header line is a comment of four bytes above 0x7F, which PDF files conventionally
  // carry so that tools treat the file as binary.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at its "N 0 obj" line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // Entry 0 is the head of the free list. The count is the number of objects plus one, here 6.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[24];
    // Each entry is exactly 20 bytes: a 10-digit offset, a 5-digit generation, "n", and a space
    // and newline. The 24-byte buffer leaves room for the NUL.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  // startxref gives the byte offset where the "xref" keyword begins, captured before the table was
  // written.
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace pellar
