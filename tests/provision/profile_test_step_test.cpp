#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/sha256_hex.h"
#include "provision/station_profile.h"
#include "support/temp_dir.h"

namespace pellar {
namespace {

using testing::TempDir;

const std::string kHead = "list = \"update-list.txt\"\nmatch = [\"1234:5678\"]\n";
// The script's bytes are what the step's sha256 is compared against.
const std::string kScript = "#!/bin/sh\necho '{}'\n";

// A profile's folder with a list and an executable test program, and one that may not be run.
class TestProfileFolder {
 public:
  TestProfileFolder() {
    folder_.Write("app.bin", "firmware");
    folder_.Write("update-list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=app.bin\nDevicefilePath=app.bin\n");
    // Write returns the path of the file it made, and 0755 makes it runnable; not-runnable below
    // gets no chmod.
    chmod(folder_.Write("tests/check-camera", kScript).c_str(), 0755);
    folder_.Write("not-runnable", kScript);
  }
  std::optional<StationProfile> Parse(const std::string& text, std::string* error) const {
    return ParseStationProfile(text, folder_.Path("line.toml"), TextCodec::Utf8(), error);
  }
  std::string Path(const std::string& name) const { return folder_.Path(name); }

 private:
  TempDir folder_;
};

TEST(ProfileTestStep, ReadsTheCommandRelativeToTheProfile) {
  TestProfileFolder folder;
  std::string error;
  std::optional<StationProfile> profile = folder.Parse(
      kHead + "[test]\ncommand = [\"tests/check-camera\", \"--quick\"]\ntimeout = 30\nparallel = 8\n", &error);
  ASSERT_TRUE(profile) << error;
  ASSERT_TRUE(profile->test);
  // The program becomes a path inside the profile's folder, while later arguments are kept as
  // given.
  EXPECT_EQ(profile->test->command, (std::vector<std::string>{folder.Path("tests/check-camera"), "--quick"}));
  EXPECT_EQ(profile->test->folder, folder.Path(""));
  EXPECT_EQ(profile->test->timeout_s, 30);
  EXPECT_EQ(profile->test->parallel, 8);
  // The hash is taken of the program file's bytes.
  EXPECT_EQ(profile->test->sha256, Sha256Hex(kScript));

  // A bare name not in the folder is a program on PATH; no table, no test.
  profile = folder.Parse(kHead + "[test]\ncommand = [\"sh\", \"-c\", \"exit 0\"]\n", &error);
  ASSERT_TRUE(profile) << error;
  // "sh" is not in the folder, so it resolves on PATH to an absolute path; only its first and last
  // characters are checked, since the directory differs between systems.
  EXPECT_EQ(profile->test->command.front().back(), 'h');
  EXPECT_EQ(profile->test->command.front().front(), '/');
  EXPECT_FALSE(folder.Parse(kHead, &error)->test);
}

struct BadTestTable {
  const char* name;
  std::string table;
  std::string error;  // PATH/ stands for the profile's folder
};

void PrintTo(const BadTestTable& c, std::ostream* out) { *out << c.name; }

class ProfileTestStepRefusal : public ::testing::TestWithParam<BadTestTable> {};

TEST_P(ProfileTestStepRefusal, SaysWhatIsWrongWithItsLine) {
  TestProfileFolder folder;
  std::string error;
  EXPECT_FALSE(folder.Parse(kHead + "[test]\n" + GetParam().table, &error));
  std::string expected = GetParam().error;
  // Only the first PATH/ is replaced, with the folder as Path("") gives it.
  if (std::size_t at = expected.find("PATH/"); at != std::string::npos) expected.replace(at, 5, folder.Path(""));
  EXPECT_EQ(error, expected);
}

// A command must be a non-empty list of texts, timeout must lie within 1..3600 and parallel within
// 1..256; a timeout given as text gets the same message as one out of range. MissingProgram shows
// the leading "./" dropped from the resolved path.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileTestStepRefusal,
    ::testing::Values(
        BadTestTable{"NoCommand", "timeout = 5\n", "line 3: [test] names no \"command\""},
        BadTestTable{"CommandAsText", "command = \"./check --quick\"\n",
                     "line 4: [test] \"command\" takes a list of texts, e.g. [\"./check-camera\", \"--quick\"]"},
        BadTestTable{"EmptyCommand", "command = []\n",
                     "line 4: [test] \"command\" takes a list of texts, e.g. [\"./check-camera\", \"--quick\"]"},
        BadTestTable{"NumberInCommand", "command = [\"tests/check-camera\", 5]\n",
                     "line 4: [test] \"command\" takes a list of texts, e.g. [\"./check-camera\", \"--quick\"]"},
        BadTestTable{"MissingProgram", "command = [\"./check-sensor\"]\n",
                     "line 4: the test program \"PATH/check-sensor\" cannot be read: No such file or directory"},
        BadTestTable{"NotExecutable", "command = [\"not-runnable\"]\n",
                     "line 4: the test program \"PATH/not-runnable\" may not be run (chmod +x?)"},
        BadTestTable{"ZeroTimeout", "command = [\"tests/check-camera\"]\ntimeout = 0\n",
                     "line 5: [test] \"timeout\" takes a whole number from 1 to 3600"},
        BadTestTable{"TimeoutAsText", "command = [\"tests/check-camera\"]\ntimeout = \"4 s\"\n",
                     "line 5: [test] \"timeout\" takes a whole number from 1 to 3600"},
        BadTestTable{"TooParallel", "command = [\"tests/check-camera\"]\nparallel = 1000\n",
                     "line 5: [test] \"parallel\" takes a whole number from 1 to 256"},
        BadTestTable{"UnknownKey", "command = [\"tests/check-camera\"]\ntimout = 5\n",
                     "line 5: [test] has no key \"timout\" (command, timeout, parallel)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pellar
