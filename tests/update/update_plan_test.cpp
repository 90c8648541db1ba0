/*
 * Checks PlanUpdate, which reads an update list and, without touching a device, reports for each
 * entry its host file, size, packet count, pacing and problems, plus problems of the list as a
 * whole. The expected numbers fit 1010-byte packets, 35 ms per packet and an extra 8000 ms after a
 * device name ending in ".lzma". WouldSucceed is expected false for lists with problems or no
 * entries, and TotalPackets sums packets across the entries.
 */
#include "update/update_plan.h"

#include <gtest/gtest.h>

#include "update/update_files.h"

namespace pellar {
namespace {

using testing::MakeFolder;
using testing::Slashed;
using testing::TempDir;
using Lines = std::vector<std::string>;

// Worked numbers: 2021 bytes need ceil(2021/1010) = 3 packets and 3 × 35 = 105 ms. The 1010-byte
// res.bin needs 1 packet, and its device name res.lzma adds the pause: 35 + 8000 = 8035. 10485761
// bytes need 10382 packets and 363370 ms, and the file is one byte over the size limit.
TEST(UpdatePlan, SizesPacketsPacingAndEveryProblem) {
  TempDir folder;
  std::string bin = MakeFolder(folder, "bin");
  folder.Write("lists/app.bin", std::string(2021, 'a'));
  folder.Write("lists/res.bin", std::string(1010, 'r'));
  // The empty file plans zero packets; its only problem is the 1011-character device name.
  folder.Write("lists/empty.bin", "");
  folder.Write("lists/big.bin", std::string(10485761, 'b'));
  std::string list = folder.Write("lists/list.txt",
                                  "[Update_Info]\nfile_num=9\n"
                                  "[file1]\nfilename=app.bin\nDevicefilePath=app.bin\n"
                                  "[file2]\nfilename=res.bin\nDevicefilePath=res.lzma\n"
                                  "[file3]\nfilename=empty.bin\nDevicefilePath=" +
                                      std::string(1011, 'n') +
                                      "\n"
                                      "[file4]\nfilename=big.bin\nDevicefilePath=big.bin\n"
                                      "[FILE5]\nfilename=sub\\gone.bin\nDevicefilePath=gone.bin\n");
  UpdatePlan plan = PlanUpdate(list, TextCodec::Utf8(), bin);
  EXPECT_EQ(plan.file_count, 9);
  ASSERT_EQ(plan.entries.size(), 6U);  // entry 6 stands for the entries without a section

  struct Expected {
    std::int64_t size, packets, pacing_ms;
    std::size_t problems;
  };
  const Expected expected[] = {{2021, 3, 105, 0}, {1010, 1, 8035, 0}, {0, 0, 0, 1}, {10485761, 10382, 363370, 1},
                               {-1, 0, 0, 1},     {-1, 0, 0, 1}};
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const PlannedEntry& entry = plan.entries[i];
    EXPECT_EQ(entry.size, expected[i].size);
    EXPECT_EQ(entry.packets, expected[i].packets);
    EXPECT_EQ(entry.pacing_ms, expected[i].pacing_ms);
    EXPECT_EQ(entry.problems.size(), expected[i].problems);
  }
  // app.bin has no copy in bin/, so the host path resolves beside the list.
  EXPECT_EQ(plan.entries[0].host_path, Slashed(folder) + "lists/app.bin");
  EXPECT_EQ(plan.entries[2].problems, Lines{"file3: the device file name is too long!"});
  // rfind at position 0 is a prefix test; the message carries more text after this part.
  EXPECT_EQ(plan.entries[3].problems[0].rfind("file4: the file is too large!", 0), 0U);
  // The "[FILE5]" header still matches file5 despite its case, and the backslash becomes '/'.
  // Neither location holds the file, so the host path reported is the one under bin/.
  EXPECT_EQ(plan.entries[4].host_path, bin + "sub/gone.bin");
  // The message names both places tried, bin/ first and then beside the list.
  EXPECT_EQ(plan.entries[4].problems, Lines{"file5: open the file failed! (no readable file at " + bin +
                                            "sub/gone.bin nor " + Slashed(folder) + "lists/sub/gone.bin)"});
  // file_num=9 but only five sections exist; entry 6 carries its own problem, and entries 7 to 9
  // are reported once at plan level.
  EXPECT_EQ(plan.problems, Lines{"entries 7 to 9 have no section: no file to send"});
  EXPECT_FALSE(plan.WouldSucceed());
  // Entries with problems still count, so big.bin's 10382 packets are in the total.
  EXPECT_EQ(plan.TotalPackets(), 3 + 1 + 10382);
}

// Three inputs that send nothing: file_num=0, a list path that does not exist, and an empty path.
// Each yields no entries and exactly one plan problem.
TEST(UpdatePlan, ListsThatWouldSucceedOrSendNothing) {
  TempDir folder;
  folder.Write("a.bin", "abc");
  std::string good = folder.Write("good.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=a.bin\nDevicefilePath=a\n");
  EXPECT_TRUE(PlanUpdate(good, TextCodec::Utf8(), MakeFolder(folder, "bin")).WouldSucceed());

  std::string none = folder.Write("none.txt", "[Update_Info]\nfile_num=0\n");
  for (const std::string& path : {none, Slashed(folder) + "missing.txt", std::string()}) {
    UpdatePlan plan = PlanUpdate(path, TextCodec::Utf8(), Slashed(folder));
    EXPECT_FALSE(plan.WouldSucceed()) << path;
    EXPECT_TRUE(plan.entries.empty());
    EXPECT_EQ(plan.problems.size(), 1U);
  }
}

}  // namespace
}  // namespace pellar
