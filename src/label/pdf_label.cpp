/*
 * Parses the PDF template language into a Layout: a page size in millimetres, then text and QR
 * items, each with its position, size, text and source line. It checks ranges and that the text
 * can be printed in Latin-1. CheckPdfTemplate only parses. RenderPdfLabel parses again, fills each
 * item's placeholders, converts millimetres to points and encodes the QR data, then hands a
 * PdfPage to WritePdf. Text items go through Latin-1 conversion. QR items keep the filled UTF-8
 * bytes as they stand.
 */
#include "label/pdf_label.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "label/pdf_writer.h"
#include "label/placeholder_text.h"
#include "label/qr_modules.h"

namespace pellar {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
// This is the largest page side in millimetres, and it also bounds a QR code's side.
constexpr double kLargestPageMm = 1000;
constexpr double kLargestTextPt = 200;

// Each item keeps the line it came from, so errors found while rendering, such as a bad value or a
// QR code that is too large, can still name that line.
struct LayoutItem {
  enum class Kind { kText, kQr };
  Kind kind = Kind::kText;
  double x = 0;
  double y = 0;
  double size = 0;  // points for a text, millimetres for a QR code
  std::string text;
  int line = 0;
};

// A width of zero means no "page" line has been read yet. ReadLayout uses it both to refuse a
// second page line and to refuse items that come before the page.
struct Layout {
  double width = 0;  // millimetres
  double height = 0;
  std::vector<LayoutItem> items;
};

// It always returns false, so callers can write "return Fail(...)" or use it as the right side of
// "||".
bool Fail(int line, const std::string& what, std::string* error) {
  *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

// strtod must use up the whole word, so "12mm" and "" are refused. The bounds are inclusive. NaN
// fails both comparisons and is refused.
bool ReadNumber(std::istringstream& words, double low, double high, double* out) {
  std::string word;
  if (!(words >> word)) return false;
  char* end = nullptr;
  *out = std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0' && *out >= low && *out <= high;
}

// Leading spaces and tabs are dropped and trailing ones are kept. All whitespace gives "".
std::string RestOf(std::istringstream& words) {
  std::string rest;
  std::getline(words, rest);
  const std::size_t start = rest.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : rest.substr(start);
}

// UTF-8 to the core font's WinAnsi encoding, which matches Latin-1 from U+00A0 to U+00FF.
bool ToLatin1(const std::string& utf8, std::string* out) {
  // Printable ASCII passes unchanged. Otherwise, only two-byte sequences led by 0xC2 or 0xC3 are
  // accepted; tabs, other control bytes and longer sequences are refused. The result is appended
  // to *out, which is not cleared.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c < 0x7F) {
      *out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      // The pre-increment consumes the continuation byte, so the loop resumes after the pair.
      const auto next = static_cast<unsigned char>(utf8[++i]);
      const unsigned code = ((c & 0x1Fu) << 6) | (next & 0x3Fu);
      // The second byte must have the form 10xxxxxx. Codes below U+00A0 (C2 80 to C2 9F, the C1
      // controls) are refused. For example, "é" is C3 A9: (0x03<<6)|0x29 gives 0xE9.
      if ((next & 0xC0) != 0x80 || code < 0xA0) return false;
      *out += static_cast<char>(code);
    } else {
      return false;
    }
  }
  return true;
}

// X must lie in [0, width], Y in [0, height], and SIZE in [0.5, size_most]. The item's text is
// whatever follows on the line.
bool ReadItem(const std::string& verb, std::istringstream& words, int line, const Layout& layout,
              std::vector<LayoutItem>* items, std::string* error) {
  LayoutItem item;
  item.line = line;
  item.kind = verb == "qr" ? LayoutItem::Kind::kQr : LayoutItem::Kind::kText;
  // A QR code's size is in millimetres, while a text's size is in points.
  const double size_most = item.kind == LayoutItem::Kind::kQr ? kLargestPageMm : kLargestTextPt;
  if (!ReadNumber(words, 0, layout.width, &item.x) || !ReadNumber(words, 0, layout.height, &item.y) ||
      !ReadNumber(words, 0.5, size_most, &item.size))
    return Fail(line, "\"" + verb + " X Y SIZE TEXT\" takes X and Y within the page (mm) and a size", error);
  // Only a QR code's whole square is checked against the page. For example, on a 50×30 page, "qr
  // 30 5 25 ..." reaches x = 55 and is refused. A text is checked only for its starting point.
  if (item.kind == LayoutItem::Kind::kQr && (item.x + item.size > layout.width || item.y + item.size > layout.height))
    return Fail(line, "the QR code reaches past the page", error);
  item.text = RestOf(words);
  if (item.text.empty()) return Fail(line, "\"" + verb + "\" has no text", error);
  std::string latin1;
  // Only text items are checked for Latin-1, because QR data is encoded as raw bytes. The
  // converted text is thrown away, since this check runs at load time and the real conversion
  // happens after filling.
  if (item.kind == LayoutItem::Kind::kText && !ToLatin1(item.text, &latin1))
    return Fail(line, "the text holds a character the label's font cannot print (it prints Latin-1)", error);
  items->push_back(std::move(item));
  return true;
}

// Lines are numbered from 1. Blank lines are skipped, and so is any line whose first word starts
// with '#'. The verb is never empty there, because extraction with >> succeeded.
bool ReadLayout(const std::string& text, Layout* layout, std::string* error) {
  std::istringstream lines(text);
  std::string line_text;
  for (int line = 1; std::getline(lines, line_text); ++line) {
    std::istringstream words(line_text);
    std::string verb;
    if (!(words >> verb) || verb.front() == '#') continue;
    if (verb == "page") {
      // A positive width shows that a "page" line has already been read.
      if (layout->width > 0) return Fail(line, "the page is given twice", error);
      if (!ReadNumber(words, 1, kLargestPageMm, &layout->width) ||
          !ReadNumber(words, 1, kLargestPageMm, &layout->height) || !RestOf(words).empty())
        return Fail(line, "\"page WIDTH HEIGHT\" takes two sizes in millimetres, e.g. page 50 30", error);
    } else if (verb == "text" || verb == "qr") {
      if (layout->width <= 0) return Fail(line, "\"page WIDTH HEIGHT\" must come first", error);
      if (!ReadItem(verb, words, line, *layout, &layout->items, error)) return false;
    } else {
      return Fail(line, "unknown instruction \"" + verb + "\" (page, text, qr)", error);
    }
  }
  if (layout->width <= 0) return Fail(1, "the label names no \"page WIDTH HEIGHT\"", error);
  return true;
}

// Values are spliced in in placeholder order. For example, "SN {serial}" with serial "42" copies
// "SN " (from 0 up to the '{' at 3), adds "42", and then resumes at 3+8 = 11. When latin1 is set,
// each value is checked on its own so the error can name the placeholder, and then the whole
// filled text is converted.
bool Fill(const std::string& text, const LabelValues& values, bool latin1, int line, std::string* out,
          std::string* error) {
  std::vector<Placeholder> found;
  if (!FindPlaceholders(text, &found, error)) return false;
  std::string filled;
  std::size_t from = 0;
  for (const Placeholder& placeholder : found) {
    const std::string* value = nullptr;
    if (!ValueOf(values, placeholder.name, &value, error)) return false;
    filled += text.substr(from, placeholder.at - from) + *value;
    from = placeholder.at + placeholder.length;
    std::string ignored;
    if (latin1 && !ToLatin1(*value, &ignored))
      return Fail(line, "the value of {" + placeholder.name + "} holds a character the label's font cannot print",
                  error);
  }
  filled += text.substr(from);
  // QR items keep the filled bytes as they stand. Their UTF-8 goes to the encoder without
  // conversion.
  if (!latin1) {
    *out = std::move(filled);
    return true;
  }
  // ToLatin1 appends to *out. RenderPdfLabel passes a fresh string, so the result is the converted
  // text alone.
  return ToLatin1(filled, out) || Fail(line, "the text holds a character the label's font cannot print", error);
}

}  // namespace

// It only parses and drops the layout. Placeholder names are checked separately, by the caller.
bool CheckPdfTemplate(const std::string& text, std::string* error) {
  Layout layout;
  return ReadLayout(text, &layout, error);
}

// The template text is parsed again on every render, so a bad layout is refused here too and not
// only at load.
bool RenderPdfLabel(const std::string& text, const LabelValues& values, std::string* document, std::string* error) {
  Layout layout;
  if (!ReadLayout(text, &layout, error)) return false;
  PdfPage page;
  page.width = layout.width * kPointsPerMm;
  page.height = layout.height * kPointsPerMm;
  for (const LayoutItem& item : layout.items) {
    const bool is_text = item.kind == LayoutItem::Kind::kText;
    std::string filled;
    if (!Fill(item.text, values, is_text, item.line, &filled, error)) return false;
    if (is_text) {
      // Y is passed as the baseline measured from the top. WritePdf flips it to PDF's bottom-left
      // origin.
      page.texts.push_back({item.x * kPointsPerMm, item.y * kPointsPerMm, item.size, filled});
      continue;
    }
    // The side in millimetres becomes points. The modules start empty and EncodeQr fills them. The
    // side includes the quiet zone that WritePdf reserves.
    PdfPage::Qr code{item.x * kPointsPerMm, item.y * kPointsPerMm, item.size * kPointsPerMm, {}};
    std::string problem;
    // The encoder's reason is reported with the item's template line.
    if (!EncodeQr(filled, &code.modules, &problem)) return Fail(item.line, problem, error);
    page.codes.push_back(std::move(code));
  }
  *document = WritePdf(page);
  return true;
}

}  // namespace pellar
