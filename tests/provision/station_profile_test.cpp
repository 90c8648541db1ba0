/*
 * Tests reading a station profile from TOML text. ProfileFolder writes a readable update list into
 * a temporary folder and parses text as if it came from line3.toml in that folder, through a
 * chosen text codec. Each test checks either the fields a good profile yields or the exact
 * one-line error a bad one gets. Relative paths resolve against the profile's folder, while
 * absolute paths and server addresses stay as written. The refusals run as a parameterised suite,
 * with PATH in an expected message replaced by the folder so each message compares whole.
 */
#include "provision/station_profile.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pellar {
namespace {

using testing::TempDir;

constexpr const char* kExample = R"(name = "Line 3 CAM-1 2.1"
list = "release-2.1/update-list.txt"
match = ["1234:5678"]
expect_version = "2.1.0"
store = "line3.db"
record = "line3.jsonl"

[ports]
"1-2.1" = "A1"
"1-2.2" = "A2"

[assign]
SN = { counter = "cam1-sn", format = "CAM1-{n:06}", first = 1, last = 999999 }
CMEI = { pool = "cmei" }
AppKey = { pool = "cmei" }
Model = { text = "CAM-1" }
)";

// A folder with a list the profile can name.
class ProfileFolder {
 public:
  // Both the list and the app.bin it names are written. A profile naming
  // release-2.1/update-list.txt can then read its list.
  ProfileFolder() {
    folder_.Write("release-2.1/app.bin", "firmware");
    folder_.Write("release-2.1/update-list.txt",
                  "[Update_Info]\nfile_num=1\n[file1]\nfilename=app.bin\nDevicefilePath=app.bin\n");
  }
  std::optional<StationProfile> Parse(const std::string& text, std::string* error,
                                      const std::string& encoding = "UTF-8") const {
    // The codec is dereferenced directly, so callers pass only encodings Make accepts. These tests
    // use UTF-8 and GBK.
    std::optional<TextCodec> codec = TextCodec::Make(encoding);
    // The profile's path serves as the base for its relative paths. The file itself is never
    // written.
    return ParseStationProfile(text, folder_.Path("line3.toml"), *codec, error);
  }
  std::string Path(const std::string& name) const { return folder_.Path(name); }

 private:
  TempDir folder_;
};

TEST(StationProfile, ReadsEverythingALineNeeds) {
  ProfileFolder folder;
  std::string error;
  std::optional<StationProfile> profile = folder.Parse(kExample, &error);
  ASSERT_TRUE(profile) << error;
  EXPECT_EQ(profile->name, "Line 3 CAM-1 2.1");
  EXPECT_EQ(profile->list_path, folder.Path("release-2.1/update-list.txt"));
  ASSERT_EQ(profile->match.size(), 1U);
  EXPECT_EQ(profile->match[0].vendor_id, 0x1234);
  EXPECT_EQ(profile->expect_version, "2.1.0");
  EXPECT_EQ(profile->store, folder.Path("line3.db"));
  EXPECT_EQ(profile->record, folder.Path("line3.jsonl"));
  ASSERT_EQ(profile->ports.size(), 2U);
  EXPECT_EQ(profile->ports[1].port, "1-2.2");
  EXPECT_EQ(profile->ports[1].label, "A2");
  // kExample sets neither restart_wait_ms nor reserve, so these are the values a profile gets
  // without them: 60000 ms and 8.
  EXPECT_EQ(profile->restart_wait_ms, 60000);
  EXPECT_EQ(profile->reserve, 8);
  EXPECT_EQ(profile->sha256.size(), 64U);

  // In the order of the field table: SN, CMEI, Model, AppKey.
  std::vector<std::string> fields;
  // Assignments come out in the device field table's order, not the profile's order. That is why
  // Model, written last in the text, comes before AppKey.
  for (const FieldAssignment& assignment : profile->assign) fields.emplace_back(assignment.field->name);
  EXPECT_EQ(fields, (std::vector<std::string>{"SN", "CMEI", "Model", "AppKey"}));
  const FieldAssignment& serial = profile->assign[0];
  EXPECT_EQ(serial.source, FieldAssignment::Source::kCounter);
  EXPECT_EQ(serial.counter.name, "cam1-sn");
  EXPECT_EQ(serial.counter.format, "CAM1-{n:06}");
  EXPECT_EQ(serial.counter.last, 999999);
  EXPECT_EQ(serial.line, 13);
  // Neither pool entry names a column, and each gets the column with its field's own name, CMEI
  // and AppKey here.
  EXPECT_EQ(profile->assign[1].pool, "cmei");
  EXPECT_EQ(profile->assign[1].column, "CMEI");
  EXPECT_EQ(profile->assign[3].column, "AppKey");
  EXPECT_EQ(profile->assign[2].text, "CAM-1");
}

// Given an absolute list path and a server address as the store, neither is joined to the folder.
// Record, expect_version and assign stay empty when absent, and match also accepts a single string
// instead of an array.
TEST(StationProfile, ServerStoresAndAbsolutePathsStayAsGiven) {
  ProfileFolder folder;
  std::string error;
  const std::string list = folder.Path("release-2.1/update-list.txt");
  std::optional<StationProfile> profile = folder.Parse(
      "list = \"" + list + "\"\nmatch = \"1234:5678\"\nstore = \"postgresql://station@db/pellar\"\n", &error);
  ASSERT_TRUE(profile) << error;
  EXPECT_EQ(profile->list_path, list);
  EXPECT_EQ(profile->store, "postgresql://station@db/pellar");
  EXPECT_TRUE(profile->record.empty());
  EXPECT_FALSE(profile->expect_version);
  EXPECT_TRUE(profile->assign.empty());
}

struct BadProfile {
  const char* name;
  std::string text;
  std::string error;  // PATH stands for the profile's folder
};

void PrintTo(const BadProfile& c, std::ostream* out) { *out << c.name; }

class StationProfileRefusal : public ::testing::TestWithParam<BadProfile> {};

TEST_P(StationProfileRefusal, NamesTheLine) {
  ProfileFolder folder;
  std::string error;
  // Refusals parse as GBK, so the NotEncodable and length cases measure bytes in that encoding.
  EXPECT_FALSE(folder.Parse(GetParam().text, &error, "GBK"));
  std::string expected = GetParam().error;
  // "PATH/" is five characters. They are replaced by folder.Path(""), the folder with its
  // separator, so "PATH/nowhere.txt" becomes the real path of that missing file.
  if (std::size_t at = expected.find("PATH/"); at != std::string::npos) expected.replace(at, 5, folder.Path(""));
  EXPECT_EQ(error, expected);
}

const std::string kHead = "list = \"release-2.1/update-list.txt\"\nmatch = [\"1234:5678\"]\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, StationProfileRefusal,
    ::testing::Values(
        BadProfile{"NotToml", "list = \n", "line 1: Error while parsing key-value pair: expected value, saw '\\n'"},
        BadProfile{"UnknownKey", kHead + "expect_versoin = \"2\"\n", "line 3: unknown key \"expect_versoin\""},
        BadProfile{"NoList", "match = [\"1234:5678\"]\n", "line 1: the profile names no update \"list\""},
        BadProfile{"MissingList", "list = \"nowhere.txt\"\nmatch = \"1234:5678\"\n",
                   "line 1: the update list \"PATH/nowhere.txt\" cannot be read: No such file or directory"},
        BadProfile{"NoMatch", "list = \"release-2.1/update-list.txt\"\n",
                   "line 1: the profile names no device pair: match = [\"VID:PID\"]"},
        BadProfile{"BadMatch", "list = \"release-2.1/update-list.txt\"\nmatch = [\"1234:5678\", \"12345678\"]\n",
                   "line 2: \"match\" takes \"VID:PID\" texts in hexadecimal, e.g. \"1234:5678\""},
        BadProfile{"UnknownField", kHead + "[assign]\nSerial = { text = \"x\" }\n",
                   "line 4: \"Serial\" is not a field that can be written"},
        BadProfile{"ReadOnlyField", kHead + "[assign]\nVersion = { text = \"2.1\" }\n",
                   "line 4: \"Version\" is not a field that can be written"},
        BadProfile{"UnknownAssignKey", kHead + "[assign]\nSN = { counter = \"sn\", fromat = \"{n}\", last = 9 }\n",
                   "line 4: unknown key \"fromat\" for SN"},
        BadProfile{"TwoSources", kHead + "[assign]\nModel = { text = \"a\", pool = \"p\" }\n",
                   "line 4: Model takes exactly one of counter, pool or text"},
        BadProfile{"BadFormat", kHead + "[assign]\nSN = { counter = \"sn\", format = \"SN-{n:6}\", last = 9 }\n",
                   "line 4: counter format \"SN-{n:6}\": \"{n:6}\" is not {n} or {n:0W} with W from 1 to 19"},
        BadProfile{"NoLast", kHead + "[assign]\nSN = { counter = \"sn\", format = \"{n}\" }\n",
                   "line 4: counter \"sn\" needs its last value"},
        BadProfile{"Backwards", kHead + "[assign]\nSN = { counter = \"sn\", format = \"{n}\", first = 9, last = 1 }\n",
                   "line 4: counter \"sn\" ends before it begins"},
        BadProfile{"CounterTwice",
                   kHead + "[assign]\nSN = { counter = \"c\", format = \"{n}\", last = 9 }\n"
                           "BCD = { counter = \"c\", format = \"{n}\", last = 9 }\n",
                   "line 4: counter \"c\" is assigned to two fields"},
        BadProfile{"NotEncodable", kHead + "[assign]\nModel = { text = \"CAM ✓\" }\n",
                   "line 4: \"CAM ✓\" cannot be encoded in GBK"},
        BadProfile{"TooLong", kHead + "[assign]\nModel = { text = \"" + std::string(1011, 'x') + "\" }\n",
                   "line 4: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…\" is longer than 1010 bytes in GBK"},
        BadProfile{"CounterTooLong",
                   kHead + "[assign]\nSN = { counter = \"sn\", format = \"" + std::string(1005, 'S') +
                       "{n}\", last = 999999 }\n",
                   "line 4: \"SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS…\" is longer than 1010 bytes in GBK"},
        BadProfile{"BadPortLabel", kHead + "[ports]\n\"1-2\" = 5\n", "line 4: the label of port \"1-2\" takes a text"},
        BadProfile{"BadReserve", kHead + "reserve = 0\n", "line 3: \"reserve\" takes a whole number from 1 to 10000"}),
    [](const auto& info) { return info.param.name; });

// A file that cannot be read fails before any parsing, and the error names the path as given.
TEST(StationProfile, LoadNamesTheFile) {
  std::string error;
  EXPECT_FALSE(LoadStationProfile("/nonexistent/line.toml", TextCodec::Utf8(), &error));
  EXPECT_EQ(error, "the profile \"/nonexistent/line.toml\" cannot be read: No such file or directory");
}

}  // namespace
}  // namespace pellar
