/*
 * Tests how signed release bundles are built, verified and opened. ReleaseFiles supplies a release
 * folder, a signing key, a key that is not trusted and a trusted key set. BundleBytes, WriteBundle
 * and CreateBundle seal the folder's profile, list and files, AddSignature adds further signers,
 * and VerifyBundle checks the bytes against a TrustPolicy. OpenBundle takes a bundle path with
 * keys and yields a BundleRun or a refusal. The tests check that what a run uses comes from the
 * signed bytes and not from files lying beside the bundle.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/program_version.h"
#include "base/sha256_hex.h"
#include "release/bundle_builder.h"
#include "release/bundle_check.h"
#include "release/bundle_open.h"
#include "support/release_files.h"

namespace pellar {
namespace {

using testing::ReleaseFiles;

// Wraps the trusted keys in a TrustPolicy whose other two members are 0 and this program's own
// version, so only the key list changes from case to case.
TrustPolicy Trusting(std::vector<PublicKey> keys) { return {std::move(keys), 0, kPellarVersion}; }

TEST(BundleCheckTest, ABundleHoldsTheProfileListAndFilesAsTheyWereRead) {
  ReleaseFiles files;
  BundleRequest request;
  request.version = "2.1.0";
  request.max_units = 5000;
  std::string refusal;
  // The manifest label joins the profile's name and the requested version, so CAM1 and 2.1.0 give
  // CAM1-2.1.0, and max_units comes back as it was asked.
  std::optional<VerifiedBundle> bundle = VerifyBundle(files.BundleBytes(request), Trusting({*files.key.Public()}),
                                                      &refusal);
  ASSERT_TRUE(bundle) << refusal;
  const BundleManifest& manifest = bundle->contents.manifest;
  EXPECT_EQ(manifest.Label(), "CAM1-2.1.0");
  EXPECT_EQ(manifest.max_units, 5000);
  EXPECT_EQ(manifest.profile, "line.toml");
  EXPECT_EQ(manifest.list, "list.txt");
  std::vector<std::string> names;
  for (const BundleMember& member : manifest.members) names.push_back(member.name);
  // Member names are relative to the profile's folder and use forward slashes: the member fw/b.bin
  // holds the bytes of line/fw/b.bin on disk.
  EXPECT_EQ(names, (std::vector<std::string>{"fw/a.bin", "fw/b.bin", "line.toml", "list.txt"}));
  EXPECT_EQ(bundle->contents.members.at("fw/b.bin"), files.folder.Read("line/fw/b.bin"));
  ASSERT_EQ(bundle->signers.size(), 1U);
  EXPECT_EQ(bundle->signers[0].owner, "Ann Lee");
}

TEST(BundleCheckTest, MinSignersCountsOnlyTrustedKeysWhoseSignaturesHold) {
  ReleaseFiles files;
  const PrivateKey second = *NewPrivateKey("Bo");
  BundleRequest request;
  request.min_signers = 2;
  const std::string once = files.BundleBytes(request);
  std::string error;
  const std::string twice = *AddSignature(once, second, &error);
  const std::string by_stranger = *AddSignature(once, files.stranger, &error);
  std::vector<ArchiveEntry> forged = testing::EntriesOf(twice);
  // Replaces the entry named with the second key's fingerprint by a well-formed signature over a
  // different message, so the archive still has two signature entries but one no longer matches
  // the manifest.
  for (ArchiveEntry& entry : forged)
    if (entry.name.find(second.Public()->Fingerprint()) != std::string::npos)
      entry.bytes = SignatureText({second.Public()->Fingerprint(), "Bo", second.Sign("another manifest")});
  const PublicKey ann = *files.key.Public();
  const PublicKey bo = *second.Public();
  struct Case {
    const char* name;
    std::string bundle;
    std::vector<PublicKey> trusted;
    std::string refusal;  // empty: valid
  } cases[] = {
      {"TwoOfTwo", twice, {ann, bo}, ""},
      {"OneOfTwo", once, {ann, bo}, "1 signature(s) by keys trusted here, 2 needed"},
      {"SecondKeyNotTrusted", twice, {ann}, "not trusted here: key " + bo.Fingerprint().substr(0, 16) + " (Bo)"},
      {"AStrangerDoesNotCount", by_stranger, {ann}, "(Stranger)"},
      // One good signature does not excuse a forged one by a key trusted here.
      {"ForgedSecond", testing::ArchiveOf(forged), {ann, bo}, "(Bo) does not match the manifest"},
  };
  // An empty refusal part is found in any string, so in valid cases only has_value decides, while
  // in refused cases the named part must appear in the refusal text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string refusal;
    std::optional<VerifiedBundle> verified = VerifyBundle(c.bundle, Trusting(c.trusted), &refusal);
    EXPECT_EQ(verified.has_value(), c.refusal.empty()) << refusal;
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
  }
  // Signing a bundle again with a key that already signed it is refused, and the error says so.
  EXPECT_FALSE(AddSignature(twice, second, &error));
  EXPECT_NE(error.find("signed by this key already"), std::string::npos) << error;
}

// Each profile points above its own folder in a different way: its list, a file the list names
// through ../, or its label template. CreateBundle must refuse all three and name which part lies
// outside.
TEST(BundleCheckTest, CreationRefusesFilesOutsideTheReleaseFolder) {
  ReleaseFiles files;
  files.folder.Write("elsewhere/label.zpl", "^XA^FO20,20^FD{SN}^FS^XZ\n");
  files.folder.Write("elsewhere/list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=a.bin\nDevicefilePath=a\n");
  files.folder.Write("elsewhere/a.bin", "x");
  // up.txt itself lies inside line/, so only its one file, reached through ../, falls outside the
  // release folder.
  files.folder.Write("line/up.txt",
                     "[Update_Info]\nfile_num=1\n[file1]\nfilename=../elsewhere/a.bin\nDevicefilePath=a\n");
  struct Case {
    const char* name;
    const char* profile;
    const char* refusal;
  } cases[] = {
      {"ListAboveTheProfile", "name = \"x\"\nlist = \"../elsewhere/list.txt\"\nmatch = [\"1234:5678\"]\n",
       "lies outside the profile's folder"},
      {"FileAboveTheList", "name = \"x\"\nlist = \"up.txt\"\nmatch = [\"1234:5678\"]\n",
       "\"../elsewhere/a.bin\" is not in the bundle"},
      {"LabelTemplateAboveTheProfile",
       "name = \"x\"\nlist = \"list.txt\"\nmatch = [\"1234:5678\"]\n"
       "[label]\ntemplate = \"../elsewhere/label.zpl\"\nprinter = \"socket://127.0.0.1:9100\"\n",
       "the label template"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BundleRequest request;
    // Every case writes its profile to the same path, replacing the previous case's text.
    request.profile_path = files.folder.Write("line/other.toml", c.profile);
    std::string error;
    EXPECT_FALSE(CreateBundle(request, files.key, TextCodec::Utf8(), &error));
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
  }
}

TEST(BundleCheckTest, ARunTakesItsFilesFromTheVerifiedBytesAlone) {
  ReleaseFiles files;
  const std::string path = files.WriteBundle("cam.pbundle");
  // What lies on disk after signing plays no part.
  std::filesystem::remove_all(files.folder.path() / "line");
  std::string refusal;
  std::optional<BundleRun> run = OpenBundle({path, files.keys}, TextCodec::Utf8(), &refusal);
  ASSERT_TRUE(run) << refusal;
  ASSERT_EQ(run->update.files.size(), 2U);
  // The update entry spells its filename with a backslash while the member is keyed fw/b.bin, and
  // both must refer to the same bytes.
  EXPECT_EQ(run->update.files[1].entry.filename, "fw\\b.bin");
  EXPECT_EQ(std::string(run->update.files[1].bytes.begin(), run->update.files[1].bytes.end()),
            run->bundle.contents.members.at("fw/b.bin"));
  ASSERT_TRUE(run->profile);
  // The list path is formed from the bundle's path plus the list's name, though no such file
  // exists on disk.
  EXPECT_EQ(run->profile->list_path, path + "/list.txt");
  EXPECT_EQ(run->match, (std::vector<DevicePair>{{0x1234, 0x5678}}));
}

// What lies beside a bundle must not stand in for the test program or the label template it was
// signed with: the run uses the release's own copies, and they go when the run does.
TEST(BundleCheckTest, ARunUsesTheTestProgramAndLabelTemplateItWasSignedWith) {
  ReleaseFiles files;
  const std::string program = "#!/bin/sh\nexit 0\n";
  const std::string label = "^XA^FO20,20^FD{SN}^FS^XZ\n";
  // owner_all gives the owner execute permission, so the script can be carried into the bundle as
  // a runnable test program.
  std::filesystem::permissions(files.folder.Write("line/check.sh", program), std::filesystem::perms::owner_all);
  files.folder.Write("line/label.zpl", label);
  files.folder.Write("line/line.toml",
                     "name = \"CAM1\"\nlist = \"list.txt\"\nmatch = [\"1234:5678\"]\n"
                     "[test]\ncommand = [\"./check.sh\", \"--quick\"]\n"
                     "[label]\ntemplate = \"label.zpl\"\nprinter = \"socket://127.0.0.1:9100\"\n");
  const std::string path = files.WriteBundle("cam.pbundle");
  std::filesystem::remove_all(files.folder.path() / "line");
  // Impostors where a profile read from disk would look for them.
  std::filesystem::permissions(files.folder.Write("check.sh", "#!/bin/sh\nexit 1\n"),
                               std::filesystem::perms::owner_all);
  files.folder.Write("label.zpl", "^XA^FD{SN} forged^FS^XZ\n");

  std::string refusal;
  std::optional<BundleRun> run = OpenBundle({path, files.keys}, TextCodec::Utf8(), &refusal);
  ASSERT_TRUE(run) << refusal;
  ASSERT_TRUE(run->profile && run->profile->test && run->profile->label_step);
  std::optional<TestStepSpec> test = run->profile->test;
  // The first command element is the program the run would launch, which must not be the impostor
  // beside the bundle and must hold the signed script's bytes.
  const std::string carried_program = test->command.front();
  EXPECT_NE(carried_program, files.folder.Path("check.sh"));
  std::ifstream carried(carried_program, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(carried), {}), program);
  EXPECT_EQ(test->sha256, Sha256Hex(program));
  EXPECT_EQ(run->profile->label_step->template_text, label);

  // Resetting the run alone leaves the carried program on disk, since the separate TestStepSpec
  // copy still refers to it; the file goes only once that last holder is reset too.
  run.reset();
  EXPECT_TRUE(std::filesystem::exists(carried_program)) << "the test's spec still holds the copy";
  test.reset();
  EXPECT_FALSE(std::filesystem::exists(carried_program));
}

}  // namespace
}  // namespace pellar
