#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "base/sha256_hex.h"
#include "cli/cli_run.h"
#include "release/bundle_check.h"
#include "support/release_files.h"

namespace pellar::cli {
namespace {

using pellar::testing::ArchiveOf;
using pellar::testing::EntriesOf;
using pellar::testing::EntryNamed;
using pellar::testing::ReleaseFiles;
using pellar::testing::Resign;
using pellar::testing::RunPellarCli;
using Entries = std::vector<ArchiveEntry>;

const char* kOneDevice =
    R"({"devices":[{"manufacturer":"Acme","product":"Cam","vid":"0x1234","pid":"0x5678","path":"sim:0","port":"1-1",
      "fields":{"Version":"2.1.0"}}]})";

class BundleCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = files_.folder.Read(files_.WriteBundle("good.pbundle"));
    devices_ = files_.folder.Write("devices.json", kOneDevice);
    trace_ = files_.folder.Path("trace.jsonl");
  }
  std::string Tampered(const std::function<void(Entries&)>& change) const {
    Entries entries = EntriesOf(bundle_);
    change(entries);
    return files_.folder.Write("bad.pbundle", ArchiveOf(entries));
  }
  // The manifest changed as `edit` says and signed again by the trusted key.
  std::string Resigned(const std::function<void(nlohmann::ordered_json&)>& edit) const {
    return Tampered([&](Entries& entries) {
      std::string& text = EntryNamed(entries, kManifestEntry).bytes;
      nlohmann::ordered_json manifest = nlohmann::ordered_json::parse(text);
      edit(manifest);
      text = manifest.dump(2);
      Resign(entries, files_.key);
    });
  }
  bool TraceShowsAnOpen() const {
    return files_.folder.Exists("trace.jsonl") &&
           files_.folder.Read("trace.jsonl").find("\"op\":\"open\"") != std::string::npos;
  }

  ReleaseFiles files_;
  std::string bundle_;
  std::string devices_;
  std::string trace_;
};

void FlipByte(std::string& bytes, std::size_t at) { bytes[at] = static_cast<char>(bytes[at] ^ 0x01); }

TEST_F(BundleCommandTest, EveryTamperingIsRefusedNamingItBeforeAnyDeviceIsOpened) {
  struct Case {
    std::string name;
    std::function<std::string()> bundle;
    std::string refusal;
  };
  std::vector<Case> cases;
  for (const char* member : {"fw/a.bin", "fw/b.bin", "list.txt", "line.toml"})
    cases.push_back({std::string("ByteChangedIn ") + member,
                     [this, member] {
                       return Tampered(
                           [&](Entries& e) { FlipByte(EntryNamed(e, std::string("files/") + member).bytes, 5); });
                     },
                     std::string("member \"") + member + "\" does not match its SHA-256"});
  const std::string signature_entry = "signatures/" + files_.key.Public()->Fingerprint() + ".sig";
  cases.insert(
      cases.end(),
      {
          {"ByteChangedInManifest",
           [&] { return Tampered([](Entries& e) { FlipByte(EntryNamed(e, kManifestEntry).bytes, 20); }); },
           "(Ann Lee) does not match the manifest"},
          {"ByteChangedInSignature",
           [&] {
             return Tampered([&](Entries& e) {
               std::string& text = EntryNamed(e, signature_entry).bytes;
               const std::size_t at = text.find("\"signature\": \"") + 20;
               text[at] = text[at] == 'A' ? 'B' : 'A';
             });
           },
           "(Ann Lee) does not match the manifest"},
          {"TwoMembersSwapped",
           [&] {
             return Tampered([](Entries& e) {
               std::swap(EntryNamed(e, "files/fw/a.bin").bytes, EntryNamed(e, "files/fw/b.bin").bytes);
             });
           },
           "member \"fw/a.bin\" does not match"},
          {"MemberAdded",
           [&] {
             return Tampered([](Entries& e) { e.push_back({"files/fw/c.bin", ArchiveEntry::Kind::kFile, "c"}); });
           },
           "member \"fw/c.bin\" is not in the manifest"},
          {"MemberRemoved",
           [&] {
             return Tampered([](Entries& e) { std::erase_if(e, [](auto& x) { return x.name == "files/fw/b.bin"; }); });
           },
           "member \"fw/b.bin\" is missing"},
          {"NoSignature",
           [&] {
             return Tampered(
                 [](Entries& e) { std::erase_if(e, [](auto& x) { return x.name.starts_with("signatures/"); }); });
           },
           "carries no signature"},
          {"UntrustedKey", [&] { return Tampered([&](Entries& e) { Resign(e, files_.stranger); }); },
           "not trusted here: key " + files_.stranger.Public()->Fingerprint().substr(0, 16) + " (Stranger)"},
          {"Expired", [&] { return Resigned([](auto& m) { m["expires"] = "2020-01-01"; }); }, "expired on 2020-01-01"},
          {"ToolTooOld", [&] { return Resigned([](auto& m) { m["min_tool_version"] = "999.0"; }); },
           "needs pellar 999.0 or later"},
          {"DotDotName",
           [&] {
             return Tampered([](Entries& e) { e.push_back({"files/../evil.bin", ArchiveEntry::Kind::kFile, "x"}); });
           },
           "\"files/../evil.bin\" is a name with \"..\""},
          {"AbsoluteName",
           [&] { return Tampered([](Entries& e) {
                   e.push_back({"/etc/evil.bin", ArchiveEntry::Kind::kFile, "x"});
                 }); },
           "\"/etc/evil.bin\" is an absolute name"},
          {"SymlinkMember",
           [&] {
             return Tampered([](Entries& e) {
               EntryNamed(e, "files/fw/b.bin") = {"files/fw/b.bin", ArchiveEntry::Kind::kLink, "/etc/shadow"};
             });
           },
           "\"files/fw/b.bin\" is a link"},
          {"TruncatedFile", [&] { return files_.folder.Write("bad.pbundle", bundle_.substr(0, bundle_.size() / 2)); },
           "cut short"},
      });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bundle = c.bundle();
    for (const char* command : {"update", "station"}) {
      std::filesystem::remove(trace_);
      std::vector<std::string> arguments{"--simulate", devices_, "--trace", trace_,     command,
                                         "--bundle",   bundle,   "--keys",  files_.keys};
      if (std::string(command) == "station")
        arguments.insert(arguments.end(), {"--once", "--store", files_.folder.Path("s.db")});
      testing::CliRun result = RunPellarCli(arguments);
      EXPECT_EQ(result.status, 2) << command << ": " << result.err;
      EXPECT_NE(result.err.find(c.refusal), std::string::npos) << command << ": " << result.err;
      EXPECT_FALSE(TraceShowsAnOpen()) << command;
    }
  }
}

TEST_F(BundleCommandTest, AVerifiedBundleIsSentFromMemoryByUpdateAndStation) {
  const std::string bundle = files_.folder.Write("cam.pbundle", bundle_);
  std::filesystem::remove_all(files_.folder.path() / "line");
  testing::CliRun update = RunPellarCli({"--simulate", devices_, "--trace", trace_, "update", "--bundle", bundle,
                                         "--keys", files_.keys, "--record", files_.folder.Path("u.jsonl")});
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_NE(update.err.find("update ok!"), std::string::npos) << update.err;
  nlohmann::json record = nlohmann::json::parse(files_.folder.Read("u.jsonl"));
  EXPECT_EQ(record["list"], bundle + "/list.txt");
  EXPECT_EQ(record["release"]["name"], "CAM1");
  EXPECT_EQ(record["release"]["signers"], nlohmann::json::array({files_.key.Public()->Fingerprint()}));
  EXPECT_TRUE(TraceShowsAnOpen());

  ASSERT_EQ(RunPellarCli({"store", "init", files_.folder.Path("s.db")}).status, 0);
  testing::CliRun station = RunPellarCli({"--simulate", devices_, "station", "--bundle", bundle, "--keys", files_.keys,
                                          "--once", "--store", files_.folder.Path("s.db"), "--record",
                                          files_.folder.Path("s.jsonl")});
  EXPECT_EQ(station.status, 0) << station.err;
  EXPECT_EQ(nlohmann::json::parse(files_.folder.Read("s.jsonl"))["release"]["version"], "1");
  EXPECT_NE(station.err.find("passed 1, failed 0"), std::string::npos) << station.err;
}

TEST_F(BundleCommandTest, VerifyAndInfoSayWhatABundleIsAndWhetherItIsTrusted) {
  const std::string bundle = files_.folder.Write("cam.pbundle", bundle_);
  testing::CliRun valid = RunPellarCli({"bundle", "verify", bundle, "--keys", files_.keys, "--json"});
  EXPECT_EQ(valid.status, 0) << valid.err;
  nlohmann::json json = nlohmann::json::parse(valid.out);
  EXPECT_EQ(json["valid"], true);
  EXPECT_EQ(json["signers"][0]["owner"], "Ann Lee");
  EXPECT_EQ(json["release"]["manifest_sha256"].get<std::string>().size(), 64U);

  testing::CliRun untrusted = RunPellarCli({"bundle", "verify", bundle, "--keys", files_.folder.Path("none")});
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_NE(untrusted.err.find("not trusted here"), std::string::npos) << untrusted.err;

  testing::CliRun info = RunPellarCli({"bundle", "info", bundle});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("release CAM1-1"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("(Ann Lee)"), std::string::npos) << info.out;
}

TEST_F(BundleCommandTest, KeyNewPrintsTheFingerprintOfThePublicKeyItWrote) {
  testing::CliRun made = RunPellarCli({"key", "new", files_.folder.Path("bo"), "--owner", "Bo"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string error;
  std::optional<PublicKey> key = ParsePublicKey(files_.folder.Read("bo.pub"), &error);
  ASSERT_TRUE(key) << error;
  EXPECT_EQ(made.out, key->Fingerprint() + "\n");
  EXPECT_EQ(key->owner, "Bo");
  EXPECT_EQ(RunPellarCli({"key", "new", files_.folder.Path("bo")}).status, 1);
}

}  // namespace
}  // namespace pellar::cli
