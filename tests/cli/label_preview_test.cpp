/*
 * Drives label preview, which fills a profile's label template with a made-up unit and writes the
 * result without a device. A ZPL template comes out as text on stdout with --output -, while a
 * .label layout becomes a PDF file with a note on stderr. The shipped example profile must preview
 * as it stands. The failure cases check that a missing [label] table, an unknown placeholder or
 * unparsable TOML each end in a usage exit naming the profile and line, with no output file left
 * behind.
 */
#include <gtest/gtest.h>

#include "cli/cli_run.h"
#include "support/temp_dir.h"

namespace pellar::cli {
namespace {

using testing::RunPellarCli;
using testing::TempDir;

// Every profile starts with these two keys; the list they name is never created.
const std::string kHead = "list = \"update-list.txt\"\nmatch = [\"1234:5678\"]\n";

TEST(LabelPreview, WritesTheLabelOfAMadeUpUnit) {
  TempDir folder;
  folder.Write("unit.zpl", "^XA^FD{SN}/{CMEI}/{label}^FS^XZ\n");
  folder.Write("unit.label", "page 50 30\ntext 2 6 9 {SN}\nqr 30 2 18 {SN}\n");
  // The profile's list need not exist yet: only its label is looked at.
  const std::string zpl_profile = folder.Write("zpl.toml",
                                               kHead + "[label]\ntemplate = \"unit.zpl\"\nprinter = \"zebra\"\n");
  testing::CliRun run = RunPellarCli({"label", "preview", "--profile", zpl_profile, "--output", "-"});
  EXPECT_EQ(run.status, kExitOk) << run.err;
  // SN and CMEI take fixed preview values, and {label} becomes A1.
  EXPECT_EQ(run.out, "^XA^FDSN-PREVIEW-0001/CMEI-PREVIEW-0001/A1^FS^XZ\n");

  const std::string pdf_profile = folder.Write(
      "pdf.toml", kHead + "[label]\ntemplate = \"unit.label\"\nprinter = \"socket://127.0.0.1:9100\"\n");
  run = RunPellarCli({"label", "preview", "--profile", pdf_profile, "--output", folder.Path("out.pdf")});
  EXPECT_EQ(run.status, kExitOk) << run.err;
  EXPECT_EQ(run.err,
            "pellar-cli: wrote the label of a made-up unit (SN SN-PREVIEW-0001) to " + folder.Path("out.pdf") + "\n");
  EXPECT_TRUE(folder.Read("out.pdf").starts_with("%PDF-1.4\n"));

  // The example a line starts from previews as it stands.
  run = RunPellarCli({"label", "preview", "--profile", PELLAR_SOURCE_DIR "/examples/label/line.toml", "--output", "-"});
  EXPECT_EQ(run.status, kExitOk) << run.err;
  EXPECT_NE(run.out.find("^FDQA,SN-PREVIEW-0001^FS"), std::string::npos) << run.out;
}

struct BadPreview {
  const char* name;
  std::string profile;  // empty: none given
  std::string error;    // PATH/ stands for the folder
  int status;
};

TEST(LabelPreview, SaysWhyItCannotPreview) {
  TempDir folder;
  folder.Write("odd.zpl", "^XA\n^FD{Colour}^FS^XZ\n");
  const std::vector<BadPreview> cases = {
      {"no [label] table", kHead, "pellar-cli: the profile \"PATH/p.toml\" has no [label] table\n", kExitUsage},
      {"unknown placeholder", kHead + "[label]\ntemplate = \"odd.zpl\"\nprinter = \"zebra\"\n",
       "pellar-cli: the profile \"PATH/p.toml\", line 4: the label template \"PATH/odd.zpl\", line 2: unknown "
       "placeholder {Colour} (known: AppKey, BCD, CMEI, Manufacture, Model, PID, SN, VID, Version, date, label, "
       "release, unit_id)\n",
       kExitUsage},
      {"not a profile", "list = [\n", "pellar-cli: the profile \"PATH/p.toml\", line 1: ", kExitUsage},
  };
  for (const BadPreview& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string profile = folder.Write("p.toml", c.profile);
    testing::CliRun run = RunPellarCli({"label", "preview", "--profile", profile, "--output", folder.Path("x")});
    EXPECT_EQ(run.status, c.status);
    std::string expected = c.error;
    // Swaps each PATH/ for folder.Path(""), searching again from the start after each replacement.
    for (std::size_t at = expected.find("PATH/"); at != std::string::npos; at = expected.find("PATH/"))
      expected.replace(at, 5, folder.Path(""));
    EXPECT_EQ(run.err.substr(0, expected.size()), expected);
    EXPECT_FALSE(folder.Exists("x"));
  }
  // With no profile given at all, preview is a usage error too.
  EXPECT_EQ(RunPellarCli({"label", "preview"}).status, kExitUsage);
}

}  // namespace
}  // namespace pellar::cli
