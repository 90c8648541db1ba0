/*
 * Checks how update lists are read. PrivateProfile parses INI-style text: sections, keys, quotes,
 * a cut in length, byte-order marks and encodings, and integers. ReadFileCount and ReadUpdateEntry
 * read the count and each [fileN] entry from a path. UpdateListFile reads a list again only when
 * the file behind its path changed. UpdateListProblem explains why a list cannot be used. The last
 * tests cover names derived from an entry, where a host file is looked for, and how a device name
 * is encoded.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "base/regular_file.h"

#include "update/private_profile.h"
#include "update/update_files.h"
#include "update/update_list.h"

namespace pellar {
namespace {

using testing::MakeFolder;
using testing::Slashed;
using testing::TempDir;

TEST(PrivateProfile, NamesIgnoreCaseAndTheFirstOccurrenceWins) {
  // Section and key names match without regard to case. Within a section the first key wins, so
  // file_num is 2, not 5. Only the first section of a name is searched. Lines before any section
  // cannot be reached, not even with an empty section name.
  PrivateProfile profile = PrivateProfile::Parse(
      "stray=before any section\r\n"
      "[update_info]\r\n"
      "FILE_NUM=2\r\n"
      "file_num=5\r\n"
      "[Update_Info]\r\n"
      "other=in the second section of that name\r\n"
      "[FILE1]\n"
      "FileName=a.bin\n");
  EXPECT_EQ(profile.Int("Update_Info", "file_num"), 2);
  EXPECT_EQ(profile.Value("Update_Info", "other"), std::nullopt);  // only the first section counts
  EXPECT_EQ(profile.String("file1", "filename"), "a.bin");
  EXPECT_EQ(profile.Value("", "stray"), std::nullopt);
}

TEST(PrivateProfile, BlanksAndOneQuotePairAreRemoved) {
  // Blanks are trimmed around section names, keys and values. One matching pair of double or
  // single quotes around a whole value is removed, and the blanks inside it kept. Mismatched or
  // lone quotes, and quotes inside a value, stay. A line without '=' is skipped. A lone CR ends a
  // line as LF does.
  PrivateProfile profile = PrivateProfile::Parse(
      "  [ s ]  \n"
      "\t key \t=  spaced value \t\n"
      "quoted=\"  kept blanks  \"\n"
      "twice=\"\"inner\"\"\n"
      "lone=\"open\n"
      "inside=a \"b\" c\n"
      "single='a.bin'\n"
      "mixed='a.bin\"\n"
      "single_inside=\"'kept'\"\n"
      "empty=\n"
      "no equals sign\n"
      "cr=mac line\rafter=cr\r");
  EXPECT_EQ(profile.String("s", "key"), "spaced value");
  EXPECT_EQ(profile.String("s", "quoted"), "  kept blanks  ");
  // Only the outer pair is removed, so ""inner"" becomes "inner" with its quotes.
  EXPECT_EQ(profile.String("s", "twice"), "\"inner\"");
  EXPECT_EQ(profile.String("s", "lone"), "\"open");
  EXPECT_EQ(profile.String("s", "inside"), "a \"b\" c");
  EXPECT_EQ(profile.String("s", "single"), "a.bin");
  EXPECT_EQ(profile.String("s", "mixed"), "'a.bin\"");
  EXPECT_EQ(profile.String("s", "single_inside"), "'kept'");
  EXPECT_EQ(profile.Value("s", "empty"), "");
  EXPECT_EQ(profile.Value("s", "no equals sign"), std::nullopt);
  EXPECT_EQ(profile.String("s", "cr"), "mac line");
  EXPECT_EQ(profile.String("s", "after"), "cr");
  EXPECT_EQ(profile.String("s", "missing", "default"), "default");
}

TEST(PrivateProfile, ValuesAreCutAt1023Utf16Units) {
  // The first value is 1030 units, cut to 1023. In the second, the 1022 'y' units plus a two-unit
  // character would make 1024. That character is dropped whole rather than split, and the "z"
  // after it is lost with it.
  std::string long_value(1030, 'x');
  // 1022 units, then a character outside the basic plane (two units) that does not fit whole.
  std::string straddling = std::string(1022, 'y') + "\xF0\x9F\x98\x80" + "z";
  PrivateProfile profile = PrivateProfile::Parse("[s]\nlong=" + long_value + "\nwide=" + straddling + "\n");
  EXPECT_EQ(profile.String("s", "long"), std::string(1023, 'x'));
  EXPECT_EQ(profile.String("s", "wide"), std::string(1022, 'y'));
}

TEST(PrivateProfile, Utf16WithByteOrderMark) {
  // The same text is built as UTF-16 little-endian and big-endian, each behind its mark, byte by
  // byte. Both decode to the same UTF-8 value. A UTF-8 mark is skipped as well.
  const std::u16string text = u"[file1]\r\nfilename=固件/app.bin\r\n";
  std::string little = "\xFF\xFE";
  std::string big = "\xFE\xFF";
  for (char16_t unit : text) {
    little += static_cast<char>(unit & 0xFF);
    little += static_cast<char>(unit >> 8);
    big += static_cast<char>(unit >> 8);
    big += static_cast<char>(unit & 0xFF);
  }
  EXPECT_EQ(PrivateProfile::Parse(little).String("file1", "filename"), "固件/app.bin");
  EXPECT_EQ(PrivateProfile::Parse(big).String("file1", "filename"), "固件/app.bin");
  EXPECT_EQ(PrivateProfile::Parse("\xEF\xBB\xBF[file1]\nfilename=a\n").String("file1", "filename"), "a");
}

// Without a byte-order mark the text is in the encoding given; a text with bytes that do not
// decode yields nothing (no guessed name may reach a device) and names its first such line.
TEST(PrivateProfile, TextIsReadInTheGivenEncodingOrNotAtAll) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* encoding;
    std::string value;  // of [s] k
    std::size_t bad_line;
    const char* bad_bytes;
  };
  // bad_line 0 with empty bytes means every line decoded. Line numbers count CRLF as one line end
  // and count blank lines. The hex bytes run from the first bad byte to the end of its line, as in
  // "FF 62". A byte-order mark overrides the encoding given. The LoneSurrogate bytes get an
  // explicit length of 12 because they hold NUL bytes.
  const Case cases[] = {
      {"Gbk", "[s]\nk=\xD6\xD0\xCE\xC4\n", "GBK", "\xE4\xB8\xAD\xE6\x96\x87", 0, ""},
      {"GbkAsUtf8", "[s]\r\nk=\xD6\xD0\xCE\xC4\r\n", "UTF-8", "", 2, "D6 D0 CE C4"},
      {"Utf8MarkWins", "\xEF\xBB\xBF[s]\nk=\xE4\xB8\xAD\n", "GBK", "\xE4\xB8\xAD", 0, ""},
      {"StrayByteOnLineThree",
       "[s]\n\nk=a\xFF"
       "b\n",
       "UTF-8", "", 3, "FF 62"},
      {"CutAtTheEnd", "[s]\nk=\xD6", "GBK", "", 2, "D6"},
      {"LoneSurrogate", std::string("\xFF\xFE[\0s\0]\0\n\0\x00\xD8", 12), "GBK", "", 2, "00 D8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateProfile profile = PrivateProfile::Parse(c.bytes, *TextCodec::Make(c.encoding));
    EXPECT_EQ(profile.String("s", "k"), c.value);
    EXPECT_EQ(profile.undecodable_line(), c.bad_line);
    EXPECT_EQ(profile.undecodable_bytes(), c.bad_bytes);
  }
}

TEST(PrivateProfile, IntegersAreReadAsThePlatformReadsThem) {
  struct Case {
    const char* text;
    int expected;
  };
  // A sign and leading digits are read up to the first non-digit. Hex is not read. One quote pair
  // is removed first. Values beyond int clamp to its limits. An empty value gives 0; the default
  // 42 is used only when the key is missing.
  const Case cases[] = {{"2", 2},
                        {"+3", 3},
                        {"-1", -1},
                        {"12abc", 12},
                        {"abc", 0},
                        {"", 0},
                        {"0x10", 0},
                        {"\"7\"", 7},
                        {"99999999999", 2147483647},
                        {"-99999999999", -2147483647 - 1}};
  for (const Case& c : cases) {
    PrivateProfile profile = PrivateProfile::Parse(std::string("[s]\nn=") + c.text + "\n");
    EXPECT_EQ(profile.Int("s", "n", 42), c.expected) << c.text;
  }
  EXPECT_EQ(PrivateProfile::Parse("[s]\n").Int("s", "n", 42), 42);
}

TEST(UpdateList, EntriesReadFromTheFile) {
  TempDir folder;
  std::string list = folder.Write("list.txt",
                                  "[Update_Info]\nfile_num=3\n"
                                  "[file1]\nfilename=images/app.bin\nDevicefilePath=app.bin\n"
                                  "[file3]\nfilename=res.lzma\nDevicefilePath=res.lzma\n");
  // The count comes from file_num, even though [file2] is absent. An absent section gives empty
  // fields, and a missing file gives a count of 0 and empty entries. Keys such as DevicefilePath
  // match without regard to case.
  EXPECT_EQ(ReadFileCount(list), 3);
  UpdateEntry first = ReadUpdateEntry(list, 1);
  EXPECT_EQ(first.filename, "images/app.bin");
  EXPECT_EQ(first.device_path, "app.bin");
  UpdateEntry second = ReadUpdateEntry(list, 2);
  EXPECT_EQ(second.filename, "");
  EXPECT_EQ(second.device_path, "");
  EXPECT_EQ(ReadUpdateEntry(list, 3).filename, "res.lzma");

  EXPECT_EQ(ReadFileCount(Slashed(folder) + "missing.txt"), 0);
  EXPECT_EQ(ReadUpdateEntry(Slashed(folder) + "missing.txt", 1).filename, "");
}

// A run reads the list value by value: a changed file is read afresh, an unchanged one is not
// parsed again, and what is no regular file reads as a missing list.
TEST(UpdateListFile, ReadsAfreshOnlyWhenTheFileChanged) {
  TempDir folder;
  const std::string path = folder.Write("list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=a.bin\n");
  UpdateListFile list(path);
  EXPECT_EQ(list.FileCount(), 1);
  EXPECT_EQ(list.Entry(1).filename, "a.bin");

  // Same size, same inode, its time set back: nothing tells the content apart, so it is not parsed
  // again. (Were it read for every value, "b.bin" would show.)
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  folder.Write("list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=b.bin\n");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(list.Entry(1).filename, "a.bin");

  struct Step {
    const char* name;
    std::function<void()> change;
    int file_count;
    const char* filename;
  };
  // The rewrite makes the file one byte longer, since "12" replaces "1", so it is read again. The
  // rename brings another inode. A removed path, a folder and a pipe all read as a missing list,
  // with count 0.
  const Step steps[] = {
      {"rewritten in place", [&] { folder.Write("list.txt", "[Update_Info]\nfile_num=12\n[file1]\nfilename=c.bin\n"); },
       12, "c.bin"},
      {"replaced by another file",
       [&] {
         std::string other = folder.Write("other.txt", "[Update_Info]\nfile_num=3\n[file1]\nfilename=d.bin\n");
         ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
       },
       3, "d.bin"},
      {"removed", [&] { std::filesystem::remove(path); }, 0, ""},
      {"a folder", [&] { std::filesystem::create_directory(path); }, 0, ""},
      {"a pipe",
       [&] {
         std::filesystem::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       0, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    EXPECT_EQ(list.FileCount(), step.file_count);
    EXPECT_EQ(list.Entry(1).filename, step.filename);
  }
}

TEST(UpdateList, AListThatCannotBeReadIsNamedWithTheReason) {
  TempDir folder;
  std::string good = folder.Write("list.txt", "[Update_Info]\nfile_num=1\n");
  std::string pipe = folder.Path("pipe.txt");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string huge = folder.Path("huge.txt");
  // resize_file makes a file one byte over kTextFileLimit without writing it; the message shows
  // that limit as 16777216 bytes.
  std::filesystem::resize_file(folder.Write("huge.txt", ""), kTextFileLimit + 1);
  // The list's second line ends in two bytes that are not valid UTF-8.
  std::string undecodable = folder.Write("gbk.txt", "[Update_Info]\nfile_num=1\xC0\xAF\n");
  struct Case {
    std::string path;
    std::string problem;
  };
  for (const Case& c :
       {Case{good, ""},
        Case{folder.Path("missing.txt"),
             "the update list \"" + folder.Path("missing.txt") + "\" cannot be read: No such file or directory"},
        Case{folder.path().string(), "the update list \"" + folder.path().string() + "\" is not a regular file"},
        Case{pipe, "the update list \"" + pipe + "\" is not a regular file"},
        Case{"/dev/zero", "the update list \"/dev/zero\" is not a regular file"},
        Case{huge, "the update list \"" + huge + "\" is larger than 16777216 bytes"},
        Case{undecodable, "the update list \"" + undecodable +
                              "\", line 2, holds bytes that are "
                              "not UTF-8 (at C0 AF); give the list's encoding with --encoding, or "
                              "save the list with a byte-order mark"}}) {
    // A readable list gives an empty problem. /dev/zero is a character device, so it too is "not a
    // regular file".
    EXPECT_EQ(UpdateListProblem(c.path, TextCodec::Utf8()), c.problem);
  }
}

TEST(UpdateList, DerivedNames) {
  struct Case {
    const char* filename;
    const char* device_path;
    const char* display;
    bool pauses;
  };
  // The display name is the part after the last '/', and backslashes are not separators. "dir/"
  // therefore gives an empty name. In these cases PausesAfter is true exactly when the device path
  // holds a lowercase ".lzma" anywhere.
  const Case cases[] = {{"sub/dir/fw.bin", "fw.bin", "fw.bin", false},
                        {"sub\\dir\\fw.bin", "fw.lzma", "sub\\dir\\fw.bin", true},
                        {"fw.bin", "data/FW.LZMA", "fw.bin", false},
                        {"dir/", "a.lzma.bak", "", true},
                        {"", "", "", false}};
  for (const Case& c : cases) {
    UpdateEntry entry{1, c.filename, c.device_path};
    EXPECT_EQ(entry.DisplayName(), c.display) << c.filename;
    EXPECT_EQ(entry.PausesAfter(), c.pauses) << c.device_path;
  }
}

TEST(UpdateList, HostPathsBesideTheExecutableThenBesideTheList) {
  TextCodec utf8 = TextCodec::Utf8();
  // Backslashes become '/'. The first candidate is beside the executable, the second beside the
  // list. A list without a folder gives the bare name, and the same folder twice gives one
  // candidate.
  EXPECT_EQ(HostPathCandidates("sub\\dir\\fw.bin", "/opt/pellar/", "/lists/list.txt", utf8),
            (std::vector<std::string>{"/opt/pellar/sub/dir/fw.bin", "/lists/sub/dir/fw.bin"}));
  EXPECT_EQ(HostPathCandidates("fw.bin", "/opt/pellar/", "list.txt", utf8),
            (std::vector<std::string>{"/opt/pellar/fw.bin", "fw.bin"}));
  EXPECT_EQ(HostPathCandidates("fw.bin", "/same/", "/same/list.txt", utf8), (std::vector<std::string>{"/same/fw.bin"}));
  // The path goes through the wire encoding; what it cannot represent cannot be opened.
  std::optional<TextCodec> gbk = TextCodec::Make("GBK");
  ASSERT_TRUE(gbk);
  // The path is encoded in the wire encoding, here GBK, and a name GBK cannot represent gives no
  // candidate at all.
  EXPECT_EQ(HostPathCandidates("固件.bin", "/d/", "/d/l.txt", *gbk),
            (std::vector<std::string>{"/d/\xB9\xCC\xBC\xFE.bin"}));
  EXPECT_TRUE(HostPathCandidates("\xF0\x9F\x98\x80.bin", "/d/", "/d/l.txt", *gbk).empty());
  // ExecutableDirectory ends in '/', as the directory arguments above do, so a name can be
  // appended to it directly.
  EXPECT_EQ(ExecutableDirectory().back(), '/');
}

TEST(UpdateList, DeviceNamesAreEncodedAndMustFitOneFrame) {
  TextCodec utf8 = TextCodec::Utf8();
  const char* problem = nullptr;
  // 1010 bytes fit one frame and 1011 do not. A name the encoding cannot represent, as with ASCII
  // here, is refused with its own problem text.
  EXPECT_EQ(EncodeDeviceName(std::string(1010, 'n'), utf8, &problem), std::string(1010, 'n'));
  EXPECT_EQ(EncodeDeviceName(std::string(1011, 'n'), utf8, &problem), std::nullopt);
  EXPECT_STREQ(problem, "the device file name is too long!");
  std::optional<TextCodec> ascii = TextCodec::Make("ASCII");
  ASSERT_TRUE(ascii);
  EXPECT_EQ(EncodeDeviceName("固件.bin", *ascii, &problem), std::nullopt);
  EXPECT_STREQ(problem, "the device file name cannot be encoded!");
}

}  // namespace
}  // namespace pellar
