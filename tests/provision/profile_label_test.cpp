/*
 * Tests how ParseStationProfile reads a profile's [label] table. The template is resolved against
 * the profile's folder, loaded and hashed, and the printer and copy count are checked; each
 * refusal names its line and what is wrong. LabelProfileFolder lays out a firmware file, an update
 * list naming it and two templates, one of which uses a placeholder outside the known set. The
 * profile text itself is never written to disk: only the path of line.toml is passed, which fixes
 * the folder that relative names resolve against.
 */
#include <gtest/gtest.h>

#include "base/sha256_hex.h"
#include "provision/station_profile.h"
#include "support/temp_dir.h"

namespace pellar {
namespace {

using testing::TempDir;

const std::string kHead = "list = \"update-list.txt\"\nmatch = [\"1234:5678\"]\n";
// Uses only placeholders from the known set.
const std::string kZpl = "^XA^FD{SN} {CMEI} {unit_id} {label} {release} {date}^FS^XZ\n";

// A profile's folder with a list and a label template.
class LabelProfileFolder {
 public:
  LabelProfileFolder() {
    folder_.Write("app.bin", "firmware");
    // The list names app.bin, which exists, so parsing gets past the list and reaches [label].
    folder_.Write("update-list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=app.bin\nDevicefilePath=app.bin\n");
    folder_.Write("labels/unit.zpl", kZpl);
    folder_.Write("labels/odd.zpl", "^XA\n^FD{Colour}^FS^XZ\n");
  }
  std::optional<StationProfile> Parse(const std::string& text, std::string* error) const {
    // The text is read as UTF-8.
    return ParseStationProfile(text, folder_.Path("line.toml"), TextCodec::Utf8(), error);
  }
  std::string Path(const std::string& name) const { return folder_.Path(name); }

 private:
  TempDir folder_;
};

TEST(ProfileLabel, ReadsTheTableAndLoadsItsTemplate) {
  LabelProfileFolder folder;
  std::string error;
  std::optional<StationProfile> profile = folder.Parse(
      kHead + "[label]\ntemplate = \"labels/unit.zpl\"\nprinter = \"zebra\"\ncopies = 2\n", &error);
  ASSERT_TRUE(profile) << error;
  ASSERT_TRUE(profile->label_step);
  EXPECT_EQ(profile->label_step->kind, LabelKind::kZpl);
  EXPECT_EQ(profile->label_step->template_path, folder.Path("labels/unit.zpl"));
  EXPECT_EQ(profile->label_step->template_text, kZpl);
  // The hash is taken of the template's text as it was read.
  EXPECT_EQ(profile->label_step->template_sha256, Sha256Hex(kZpl));
  EXPECT_EQ(profile->label_step->printer, "zebra");
  EXPECT_EQ(profile->label_step->copies, 2);

  // The template path may be absolute, and a socket printer with an IPv6 literal host is accepted;
  // without "copies" the count is 1.
  profile = folder.Parse(
      kHead + "[label]\ntemplate = \"" + folder.Path("labels/unit.zpl") + "\"\nprinter = \"socket://[::1]:9100\"\n",
      &error);
  ASSERT_TRUE(profile) << error;
  EXPECT_EQ(profile->label_step->copies, 1);
  // Without a [label] table the profile still parses, just with no label step.
  EXPECT_FALSE(folder.Parse(kHead, &error)->label_step);
}

struct BadLabelTable {
  const char* name;
  std::string table;
  std::string error;  // PATH/ stands for the profile's folder
};

void PrintTo(const BadLabelTable& c, std::ostream* out) { *out << c.name; }

class ProfileLabelRefusal : public ::testing::TestWithParam<BadLabelTable> {};

TEST_P(ProfileLabelRefusal, SaysWhatIsWrongWithItsLine) {
  LabelProfileFolder folder;
  std::string error;
  EXPECT_FALSE(folder.Parse(kHead + "[label]\n" + GetParam().table, &error));
  std::string expected = GetParam().error;
  // Only the first PATH/ is replaced, with the folder as Path("") gives it.
  if (std::size_t at = expected.find("PATH/"); at != std::string::npos) expected.replace(at, 5, folder.Path(""));
  EXPECT_EQ(error, expected);
}

const std::string kTemplate = "template = \"labels/unit.zpl\"\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileLabelRefusal,
    ::testing::Values(
        BadLabelTable{"NoTemplate", "printer = \"zebra\"\n", "line 3: [label] names no \"template\""},
        BadLabelTable{"NoPrinter", kTemplate, "line 3: [label] names no \"printer\""},
        BadLabelTable{"UnknownKey", kTemplate + "printer = \"zebra\"\ncopy = 2\n",
                      "line 6: [label] has no key \"copy\" (template, printer, copies)"},
        BadLabelTable{"NoCopies", kTemplate + "printer = \"zebra\"\ncopies = 0\n",
                      "line 6: [label] \"copies\" takes a whole number from 1 to 100"},
        BadLabelTable{"TooManyCopies", kTemplate + "printer = \"zebra\"\ncopies = 101\n",
                      "line 6: [label] \"copies\" takes a whole number from 1 to 100"},
        BadLabelTable{"PrinterAsNumber", kTemplate + "printer = 9100\n", "line 5: [label] \"printer\" takes a text"},
        BadLabelTable{"SocketWithoutPort", kTemplate + "printer = \"socket://zebra\"\n",
                      "line 5: [label] \"printer\": the printer \"socket://zebra\" is no socket://HOST:PORT (e.g. "
                      "socket://192.0.2.7:9100)"},
        BadLabelTable{"OtherScheme", kTemplate + "printer = \"ipp://zebra:631\"\n",
                      "line 5: [label] \"printer\": the printer \"ipp://zebra:631\" is no socket://HOST:PORT (e.g. "
                      "socket://192.0.2.7:9100)"},
        BadLabelTable{"QueueWithSpace", kTemplate + "printer = \"front desk\"\n",
                      "line 5: [label] \"printer\" \"front desk\" is neither a CUPS queue's name nor "
                      "socket://HOST:PORT"},
        BadLabelTable{"MissingTemplate", "template = \"labels/none.zpl\"\nprinter = \"zebra\"\n",
                      "line 4: the label template \"PATH/labels/none.zpl\" cannot be read: No such file or directory"},
        BadLabelTable{
            "UnknownPlaceholder", "template = \"labels/odd.zpl\"\nprinter = \"zebra\"\n",
            "line 4: the label template \"PATH/labels/odd.zpl\", line 2: unknown placeholder {Colour} "
            "(known: AppKey, BCD, CMEI, Manufacture, Model, PID, SN, VID, Version, date, label, release, unit_id)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pellar
