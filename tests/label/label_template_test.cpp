/*
 * Checks LoadLabelTemplate and RenderLabel for the two kinds of template, chosen by the file's
 * extension. A .zpl template is filled in place, with field data hex-escaped where a value needs
 * it; a .label file describes a page of text and QR codes that renders to a PDF. Each test writes
 * its template into a TempDir through Load, which loads it against kKnown and yields either a
 * LabelSpec or nullopt with the error set. Errors found at load carry the template's path and a
 * line number, and errors found at render carry the line number only.
 */
#include <gtest/gtest.h>

#include "label/label_template.h"
#include "support/temp_dir.h"

namespace pellar {
namespace {

using testing::TempDir;

// A std::set iterates in byte order, so the refusal messages list the names with the upper-case
// ones first: AppKey, CMEI, SN, then date and the rest.
const std::set<std::string> kKnown = {"SN", "CMEI", "AppKey", "unit_id", "label", "release", "date"};

std::optional<LabelSpec> Load(const TempDir& folder, const std::string& name, const std::string& text,
                              std::string* error) {
  LabelSpec spec;
  spec.template_path = folder.Write(name, text);
  // The spec comes back only when loading succeeds; otherwise error holds the reason and the
  // caller gets nullopt.
  if (!LoadLabelTemplate(kKnown, &spec, error)) return std::nullopt;
  return spec;
}

struct ZplCase {
  const char* name;
  std::string zpl;
  LabelValues values;
  // error defaults to empty, so a case that prints also expects RenderLabel to leave error
  // untouched.
  std::string printed;  // empty: refused with `error`
  std::string error = {};
};

// What a printer receives for a ZPL template and a unit's values.
TEST(LabelTemplate, FillsZplAndEscapesWhatAFieldWouldMisread) {
  const std::vector<ZplCase> cases = {
      {"plain values fill as they stand",
       "^XA^FO20,20^FD{SN}^FS^BQN,2,5^FDQA,{SN}/{CMEI}^FS^XZ",
       {{"SN", "A1B2"}, {"CMEI", "860"}},
       "^XA^FO20,20^FDA1B2^FS^BQN,2,5^FDQA,A1B2/860^FS^XZ"},
      {"a caret becomes hex under ^FH, the field's own _ too",
       "^XA^FDsn_{SN}^FS^FD{CMEI}^FS^XZ",
       {{"SN", "A^B"}, {"CMEI", "x_y"}},
       "^XA^FH_^FDsn_5FA_5EB^FS^FDx_y^FS^XZ"},
      {"a tilde and a newline likewise", "^XA^FD{SN}^FS^XZ", {{"SN", "~JA\n"}}, "^XA^FH_^FD_7EJA_0A^FS^XZ"},
      {"a field the template already hex-escapes keeps its indicator",
       "^XA^FH\\^FD{SN}^FS^XZ",
       {{"SN", "a\\b^"}},
       "^XA^FH\\^FDa\\5Cb\\5E^FS^XZ"},
      {"lower-case commands are commands too", "^xa^fd{SN}^fs^xz", {{"SN", "~"}}, "^xa^FH_^fd_7E^fs^xz"},
      {"an empty value prints empty", "^XA^FD[{release}]^FS^XZ", {{"release", ""}}, "^XA^FD[]^FS^XZ"},
      {"UTF-8 where the template selects it", "^XA^CI28^FD{SN}^FS^XZ", {{"SN", "Müller"}}, "^XA^CI28^FDMüller^FS^XZ"},
      {"UTF-8 where it does not is refused",
       "^XA^FD{SN}^FS^XZ",
       {{"SN", "Müller"}},
       "",
       "the value of {SN} is not ASCII, and the template does not select UTF-8 (^CI28): it would print wrong"},
      {"a value the unit lacks is refused", "^XA^FD{SN}^FS^XZ", {}, "", "the unit has no value for the label's {SN}"},
  };
  // One folder serves every case, and each case overwrites label.zpl.
  TempDir folder;
  for (const ZplCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    std::optional<LabelSpec> spec = Load(folder, "label.zpl", c.zpl, &error);
    ASSERT_TRUE(spec) << error;
    EXPECT_EQ(spec->kind, LabelKind::kZpl);
    std::string document;
    EXPECT_EQ(RenderLabel(*spec, c.values, &document, &error), c.error.empty()) << error;
    // document starts out empty in each case and a refused render leaves it empty, so refusal
    // cases expect "".
    EXPECT_EQ(document, c.printed);
    EXPECT_EQ(error, c.error);
  }
}

struct BadTemplate {
  const char* name;
  std::string file;
  std::string text;
  std::string error;  // after: the label template "PATH",
};

TEST(LabelTemplate, RefusesAtLoadWhatCouldNotPrintRight) {
  const std::vector<BadTemplate> cases = {
      {"unknown placeholder", "a.zpl", "^XA\n^FD{SN}^FS\n^FD{Colour}^FS^XZ",
       "line 3: unknown placeholder {Colour} (known: AppKey, CMEI, SN, date, label, release, unit_id)"},
      {"unclosed placeholder", "a.zpl", "^XA^FD{SN^FS^XZ", "line 1: the placeholder \"{SN\" is not closed by \"}\""},
      {"placeholder in a command", "a.zpl", "^XA\n^FO{SN},20^FDx^FS^XZ",
       "line 2: the placeholder {SN} stands outside a field's data (^FD...^FS), where a value would be read as a "
       "command"},
      {"changed prefix", "a.zpl", "^XA\n~CC+\n+FD{SN}+FS^XZ",
       "line 2: the template changes a command prefix (~CC); labels are filled with the usual ^ and ~"},
      {"pdf without a page", "a.label", "text 1 1 8 {SN}\n", "line 1: \"page WIDTH HEIGHT\" must come first"},
      {"pdf unknown instruction", "a.label", "page 50 30\nbox 1 1 2 2\n",
       "line 2: unknown instruction \"box\" (page, text, qr)"},
      {"pdf qr past the page", "a.label", "page 50 30\nqr 40 5 20 {SN}\n", "line 2: the QR code reaches past the page"},
      {"pdf text the font lacks", "a.label", "page 50 30\ntext 1 5 8 序列号 {SN}\n",
       "line 2: the text holds a character the label's font cannot print (it prints Latin-1)"},
      {"pdf placeholder unknown", "a.label", "page 50 30\n# the serial\ntext 1 5 8 {Serial}\n",
       "line 3: unknown placeholder {Serial} (known: AppKey, CMEI, SN, date, label, release, unit_id)"},
  };
  TempDir folder;
  for (const BadTemplate& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Load(folder, c.file, c.text, &error));
    EXPECT_EQ(error, "the label template \"" + folder.Path(c.file) + "\", " + c.error);
  }
  // An extension other than .zpl or .label is refused with the path only and no line number.
  std::string error;
  EXPECT_FALSE(Load(folder, "a.txt", "{SN}", &error));
  EXPECT_EQ(error, "the label template \"" + folder.Path("a.txt") + "\" is neither a .zpl file nor a .label file");
}

// A 50 by 30 mm page holding two lines of text and a QR code. The first line has a backslash and
// parentheses, which a PDF string has to escape.
const std::string kPdfLabel =
    "# 50 x 30 mm\npage 50 30\ntext 3 6 9 SN: {SN} (x\\y)\ntext 3 12 7 Made {date}\nqr 28 4 20 {SN}\n";

TEST(LabelTemplate, LaysOutAPdfLabelTheSameEveryTime) {
  TempDir folder;
  std::string error;
  std::optional<LabelSpec> spec = Load(folder, "unit.label", kPdfLabel, &error);
  ASSERT_TRUE(spec) << error;
  EXPECT_EQ(spec->kind, LabelKind::kPdf);
  const LabelValues values = {{"SN", "PX-0042"}, {"date", "2026-12-14"}};
  std::string first;
  std::string second;
  ASSERT_TRUE(RenderLabel(*spec, values, &first, &error)) << error;
  ASSERT_TRUE(RenderLabel(*spec, values, &second, &error)) << error;
  // Two renders with the same values must give identical bytes, so nothing in the output may vary
  // from one call to the next.
  EXPECT_EQ(first, second);
  EXPECT_TRUE(first.starts_with("%PDF-1.4\n"));
  EXPECT_TRUE(first.ends_with("%%EOF\n"));
  // The MediaBox is in points, at 72 per inch: 50 mm * 72 / 25.4 = 141.73 and 30 mm * 72 / 25.4 =
  // 85.04.
  EXPECT_NE(first.find("/MediaBox [0 0 141.73 85.04]"), std::string::npos);
  // The parentheses and the backslash of the template text come out escaped with a backslash
  // inside the PDF string.
  EXPECT_NE(first.find("(SN: PX-0042 \\(x\\\\y\\)) Tj"), std::string::npos);
  EXPECT_NE(first.find(" re\n"), std::string::npos);  // the QR code's modules

  // The xref's offsets point at their objects, as a reader checks.
  const std::size_t xref = std::stoul(first.substr(first.rfind("startxref\n") + 10));
  ASSERT_EQ(first.compare(xref, 5, "xref\n"), 0);
  for (int object = 1; object <= 5; ++object) {
    // The entry for object n sits after "xref\n" (5 bytes), a 4-byte subsection header and n
    // 20-byte entries, since entry 0 comes first. Its first 10 characters give that object's
    // offset.
    const std::size_t offset = std::stoul(first.substr(xref + 5 + 4 + 20 * object, 10));
    EXPECT_EQ(first.compare(offset, 8, std::to_string(object) + " 0 obj\n"), 0) << object;
  }
}

TEST(LabelTemplate, RefusesAPdfValueItCannotPrint) {
  TempDir folder;
  std::string error;
  std::optional<LabelSpec> spec = Load(folder, "unit.label", kPdfLabel, &error);
  ASSERT_TRUE(spec) << error;
  std::string document;
  EXPECT_TRUE(RenderLabel(*spec, {{"SN", "Müller"}, {"date", "d"}}, &document, &error)) << error;
  EXPECT_NE(document.find("(SN: M\xFCller"), std::string::npos);
  EXPECT_FALSE(RenderLabel(*spec, {{"SN", "序列"}, {"date", "d"}}, &document, &error));
  EXPECT_EQ(error, "line 3: the value of {SN} holds a character the label's font cannot print");
  EXPECT_FALSE(RenderLabel(*spec, {{"SN", "a\nb"}, {"date", "d"}}, &document, &error));
  EXPECT_EQ(error, "line 3: the value of {SN} holds a character the label's font cannot print");
  spec = Load(folder, "qr.label", "page 50 30\nqr 1 1 20 {release}\n", &error);
  ASSERT_TRUE(spec) << error;
  // An empty value loads without complaint, but a QR code with nothing to encode is refused when
  // the label renders.
  EXPECT_FALSE(RenderLabel(*spec, {{"release", ""}}, &document, &error));
  EXPECT_EQ(error, "line 2: the QR code has nothing to encode");
}

TEST(LabelTemplate, TheExamplePdfLabelRenders) {
  LabelSpec spec;
  // PELLAR_SOURCE_DIR is a macro that joins with the literal, so this test loads the shipped
  // example template and renders it with made-up values.
  spec.template_path = PELLAR_SOURCE_DIR "/examples/label/unit.label";
  std::string error;
  ASSERT_TRUE(LoadLabelTemplate(kKnown, &spec, &error)) << error;
  std::string document;
  EXPECT_TRUE(RenderLabel(spec, MadeUpLabelValues(kKnown), &document, &error)) << error;
}

TEST(LabelTemplate, MadeUpValuesFillEveryKnownPlaceholder) {
  // Only SN and CMEI are passed in, yet unit_id, label, release and date are filled as well, and
  // date is 10 characters long.
  const LabelValues values = MadeUpLabelValues({"SN", "CMEI"});
  EXPECT_EQ(values.at("SN"), "SN-PREVIEW-0001");
  EXPECT_EQ(values.at("CMEI"), "CMEI-PREVIEW-0001");
  for (const char* name : {"unit_id", "label", "release", "date"}) EXPECT_FALSE(values.at(name).empty()) << name;
  EXPECT_EQ(values.at("date").size(), 10U);
}

}  // namespace
}  // namespace pellar
