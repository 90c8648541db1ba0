/*
 * Runs pellar-cli on signed bundles and checks how update and station treat them. A tampered,
 * untrusted, expired or malformed bundle is refused with status 2 before the trace records any
 * device open. A verified bundle runs, and its release is recorded in the record file, in station
 * events and in the store. A policy that requires bundles, a release's unit cap and a store that
 * already knows a newer version each stop a run. The fixture keeps the good bundle's bytes.
 * Tampered re-archives changed entries from those bytes, and Resigned edits the manifest and signs
 * it again with the trusted key, so only the edited field can cause a refusal.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "base/sha256_hex.h"
#include "cli/cli_run.h"
#include "release/bundle_check.h"
#include "release/station_policy.h"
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

// One simulated device with a path, a port and a Version field. The three-device file in the cap
// test repeats this shape on three ports.
const char* kOneDevice =
    R"({"devices":[{"manufacturer":"Acme","product":"Cam","vid":"0x1234","pid":"0x5678","path":"sim:0","port":"1-1",
      "fields":{"Version":"2.1.0"}}]})";

class BundleCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // bundle_ holds the archive's bytes, not its path, so every Tampered call starts again from
    // the untouched bundle.
    bundle_ = files_.folder.Read(files_.WriteBundle("good.pbundle"));
    devices_ = files_.folder.Write("devices.json", kOneDevice);
    trace_ = files_.folder.Path("trace.jsonl");
  }
  // Applies `change` to the bundle's entries and writes them as bad.pbundle. The file is
  // overwritten on each call, so a case builds its bundle only just before it runs.
  std::string Tampered(const std::function<void(Entries&)>& change) const {
    Entries entries = EntriesOf(bundle_);
    change(entries);
    return files_.folder.Write("bad.pbundle", ArchiveOf(entries));
  }
  // The manifest changed as `edit` says and signed again by the trusted key.
  std::string Resigned(const std::function<void(nlohmann::ordered_json&)>& edit) const {
    return Tampered([&](Entries& entries) {
      // The manifest is edited as JSON through a reference, so the edited text replaces the entry
      // in place.
      std::string& text = EntryNamed(entries, kManifestEntry).bytes;
      nlohmann::ordered_json manifest = nlohmann::ordered_json::parse(text);
      edit(manifest);
      // ordered_json keeps the original key order when the manifest is written out again.
      text = manifest.dump(2);
      // The new signature is valid for the edited manifest, so the refusal can only come from the
      // field `edit` changed.
      Resign(entries, files_.key);
    });
  }
  // Also false when the run wrote no trace file at all, which happens when it stops before
  // anything is traced.
  bool TraceShowsAnOpen() const {
    return files_.folder.Exists("trace.jsonl") &&
           files_.folder.Read("trace.jsonl").find("\"op\":\"open\"") != std::string::npos;
  }

  ReleaseFiles files_;
  std::string bundle_;
  std::string devices_;
  std::string trace_;
};

// XOR with 0x01 flips the lowest bit, so the byte always ends up different from what it was.
void FlipByte(std::string& bytes, std::size_t at) { bytes[at] = static_cast<char>(bytes[at] ^ 0x01); }

TEST_F(BundleCommandTest, EveryTamperingIsRefusedNamingItBeforeAnyDeviceIsOpened) {
  struct Case {
    std::string name;
    std::function<std::string()> bundle;
    std::string refusal;
  };
  std::vector<Case> cases;
  // One case for each of the four members under files/. The expected refusal names the member
  // without that prefix.
  for (const char* member : {"fw/a.bin", "fw/b.bin", "list.txt", "line.toml"})
    cases.push_back({std::string("ByteChangedIn ") + member,
                     [this, member] {
                       return Tampered(
                           [&](Entries& e) { FlipByte(EntryNamed(e, std::string("files/") + member).bytes, 5); });
                     },
                     std::string("member \"") + member + "\" does not match its SHA-256"});
  // A signature entry is named after its key's fingerprint, so this is the trusted key's
  // signature.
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
               // The quoted prefix `"signature": "` is 14 characters long, so +20 lands on the
               // seventh character of the signature value.
               const std::size_t at = text.find("\"signature\": \"") + 20;
               // Switching between 'A' and 'B' always changes the character, whatever it was
               // before.
               text[at] = text[at] == 'A' ? 'B' : 'A';
             });
           },
           "(Ann Lee) does not match the manifest"},
          {"TwoMembersSwapped",
           [&] {
             return Tampered([](Entries& e) {
               // Both hashes are still listed in the manifest, but each under the other name. The
               // test expects the refusal to name at least fw/a.bin.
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
               // The member keeps its name but becomes a link, with a target outside the bundle.
               EntryNamed(e, "files/fw/b.bin") = {"files/fw/b.bin", ArchiveEntry::Kind::kLink, "/etc/shadow"};
             });
           },
           "\"files/fw/b.bin\" is a link"},
          {"TruncatedFile", [&] { return files_.folder.Write("bad.pbundle", bundle_.substr(0, bundle_.size() / 2)); },
           "cut short"},
      });
  // Every case is run through both update and station, and each must give the same refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bundle = c.bundle();
    for (const char* command : {"update", "station"}) {
      // Removing the trace first keeps an open left over from an earlier run from hiding a refusal
      // that came too late.
      std::filesystem::remove(trace_);
      std::vector<std::string> arguments{"--simulate", devices_, "--trace", trace_,     command,
                                         "--bundle",   bundle,   "--keys",  files_.keys};
      // A station also needs --once and a store, or it would not end after one pass.
      if (std::string(command) == "station")
        arguments.insert(arguments.end(), {"--once", "--store", files_.folder.Path("s.db")});
      testing::CliRun result = RunPellarCli(arguments);
      EXPECT_EQ(result.status, 2) << command << ": " << result.err;
      EXPECT_NE(result.err.find(c.refusal), std::string::npos) << command << ": " << result.err;
      EXPECT_FALSE(TraceShowsAnOpen()) << command;
    }
  }
}

// Checks that a verified bundle runs through update and station, and that its release is recorded
// in the record file, in the station's "ended" events and in the store.
TEST_F(BundleCommandTest, AVerifiedBundleIsSentFromMemoryByUpdateAndStation) {
  const std::string bundle = files_.folder.Write("cam.pbundle", bundle_);
  // With the loose files on disk gone, the run can only succeed on the files inside the bundle.
  std::filesystem::remove_all(files_.folder.path() / "line");
  testing::CliRun update = RunPellarCli({"--simulate", devices_, "--trace", trace_, "update", "--bundle", bundle,
                                         "--keys", files_.keys, "--record", files_.folder.Path("u.jsonl")});
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_NE(update.err.find("update ok!"), std::string::npos) << update.err;
  nlohmann::json record = nlohmann::json::parse(files_.folder.Read("u.jsonl"));
  // The recorded list is named by the bundle's path with /list.txt appended.
  EXPECT_EQ(record["list"], bundle + "/list.txt");
  EXPECT_EQ(record["release"]["name"], "CAM1");
  EXPECT_EQ(record["release"]["signers"], nlohmann::json::array({files_.key.Public()->Fingerprint()}));
  EXPECT_TRUE(TraceShowsAnOpen());

  // The station needs a store that has been initialised.
  ASSERT_EQ(RunPellarCli({"store", "init", files_.folder.Path("s.db")}).status, 0);
  testing::CliRun station = RunPellarCli({"--simulate", devices_, "station", "--bundle", bundle, "--keys", files_.keys,
                                          "--once", "--json", "--store", files_.folder.Path("s.db"), "--record",
                                          files_.folder.Path("s.jsonl")});
  EXPECT_EQ(station.status, 0) << station.err;
  EXPECT_EQ(nlohmann::json::parse(files_.folder.Read("s.jsonl"))["release"]["version"], "1");
  EXPECT_NE(station.out.find(R"("event":"ended")"), std::string::npos) << station.out;
  // Splits the JSON output at each newline and parses every line; text after the last newline is
  // not read. Every "ended" event must carry the release name.
  for (std::size_t at = 0, end = 0; (end = station.out.find('\n', at)) != std::string::npos; at = end + 1) {
    nlohmann::json line = nlohmann::json::parse(station.out.substr(at, end - at));
    if (line["event"] == "ended") {
      EXPECT_EQ(line["release"]["name"], "CAM1") << line;
    }
  }

  // The store names the release too, and finds its units by its name.
  const std::string store = files_.folder.Path("s.db");
  // The store finds units by release name.
  testing::CliRun units = RunPellarCli({"units", "--store", store, "--release", "CAM1", "--json"});
  ASSERT_EQ(units.status, 0) << units.err;
  nlohmann::json listed = nlohmann::json::parse(units.out);
  ASSERT_EQ(listed.size(), 1U) << listed;
  EXPECT_EQ(listed[0]["release"]["signers"], nlohmann::json::array({files_.key.Public()->Fingerprint()}));
  EXPECT_EQ(listed[0]["release"]["manifest_sha256"], record["release"]["manifest_sha256"]);
  // A release the store does not know lists as an empty JSON array.
  EXPECT_EQ(RunPellarCli({"units", "--store", store, "--release", "CAM2", "--json"}).out, "[]\n");
  // Both the plain and the CSV listing show the CAM1-1 label.
  EXPECT_NE(RunPellarCli({"units", "--store", store}).out.find("CAM1-1"), std::string::npos);
  EXPECT_NE(RunPellarCli({"units", "--store", store, "--csv"}).out.find(R"(,"CAM1-1",)"), std::string::npos);
}

// Checks that a policy with require_bundle = true refuses loose lists and profiles before any
// device is opened, lets a signed bundle run, and refuses everything once the policy cannot be
// read.
TEST_F(BundleCommandTest, APolicyRequiringBundlesRefusesLooseListsAndProfilesBeforeAnyDevice) {
  const std::string bundle = files_.folder.Write("cam.pbundle", bundle_);
  const std::string list = files_.folder.Path("line/list.txt");
  // The policy file is named through an environment variable, which stays set for every run until
  // the end of the test.
  setenv(kPolicyVariable, files_.folder.Write("policy.toml", "require_bundle = true\n").c_str(), 1);
  const std::string store = files_.folder.Path("s.db");
  // The three loose forms: a list for update, a list with --match for station, and a profile for
  // station.
  const std::vector<std::vector<std::string>> loose = {
      {"update", list},
      {"station", list, "--match", "1234:5678", "--once", "--store", store},
      {"station", "--profile", files_.profile, "--once", "--store", store},
  };
  for (const std::vector<std::string>& command : loose) {
    SCOPED_TRACE(command[0] + " " + command[1]);
    std::filesystem::remove(trace_);
    std::vector<std::string> arguments{"--simulate", devices_, "--trace", trace_};
    arguments.insert(arguments.end(), command.begin(), command.end());
    testing::CliRun refused = RunPellarCli(arguments);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("requires a signed bundle (require_bundle = true)"), std::string::npos) << refused.err;
    EXPECT_FALSE(TraceShowsAnOpen());
  }
  // Under the same policy, a signed bundle is still accepted.
  testing::CliRun signed_run = RunPellarCli(
      {"--simulate", devices_, "update", "--bundle", bundle, "--keys", files_.keys});
  EXPECT_EQ(signed_run.status, 0) << signed_run.err;

  // A policy that cannot be read is no permission: the bundle is refused as well.
  files_.folder.Write("policy.toml", "require_bundle = yes\n");
  // The variable still points at policy.toml, now rewritten. "yes" is not a TOML boolean, so the
  // policy cannot be read and even the signed bundle is refused.
  testing::CliRun bad = RunPellarCli({"--simulate", devices_, "update", "--bundle", bundle, "--keys", files_.keys});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("nothing runs until it is mended"), std::string::npos) << bad.err;
  unsetenv(kPolicyVariable);
}

// Units of a release's stations, as the store lists them.
nlohmann::json StoredUnits(const std::string& store) {
  // Lists every unit in the store as JSON.
  testing::CliRun units = RunPellarCli({"units", "--store", store, "--json"});
  EXPECT_EQ(units.status, 0) << units.err;
  // Empty output is read as an empty array, so that callers can always iterate over the result.
  return nlohmann::json::parse(units.out.empty() ? "[]" : units.out);
}

// Checks that a release capped at two units programs two of three devices, holds the third with
// code "release-cap-reached", and flashes nothing on a later run against the same store.
TEST_F(BundleCommandTest, UnitsPastAReleasesCapAreHeldNotFlashed) {
  BundleRequest capped;
  capped.max_units = 2;
  const std::string bundle = files_.WriteBundle("capped.pbundle", capped);
  std::string devices = R"({"devices":[)";
  // Builds three devices on ports 1-1, 1-2 and 1-3; only the first is written without a leading
  // comma, so the list stays valid JSON.
  for (const char* port : {"1-1", "1-2", "1-3"})
    devices += std::string(port == std::string("1-1") ? "" : ",") +
               R"({"manufacturer":"Acme","product":"Cam","vid":"0x1234","pid":"0x5678","path":"sim:)" + port +
               R"(","port":")" + port + R"(","fields":{"Version":"2.1.0"}})";
  const std::string three = files_.folder.Write("three.json", devices + "]}");
  const std::string store = files_.folder.Path("s.db");
  ASSERT_EQ(RunPellarCli({"store", "init", store}).status, 0);
  testing::CliRun station = RunPellarCli(
      {"--simulate", three, "station", "--bundle", bundle, "--keys", files_.keys, "--once", "--store", store});
  EXPECT_NE(station.err.find("release CAM1-1 has programmed its 2 units"), std::string::npos) << station.err;
  int passed = 0;
  int capped_units = 0;
  // Of the three stored units, two must have passed and one must carry the cap code.
  for (const nlohmann::json& unit : StoredUnits(store)) {
    passed += unit["result"] == "passed" ? 1 : 0;
    capped_units += unit["code"] == "release-cap-reached" ? 1 : 0;
  }
  EXPECT_EQ(passed, 2);
  EXPECT_EQ(capped_units, 1);
  // The next run of the same release, on any station of the store, flashes none.
  testing::CliRun again = RunPellarCli(
      {"--simulate", devices_, "station", "--bundle", bundle, "--keys", files_.keys, "--once", "--store", store});
  // The second run uses the one-device file and still reaches the cap, so the count is kept in the
  // store rather than within a single run.
  EXPECT_NE(again.err.find("has programmed its 2 units"), std::string::npos) << again.err;
  // The unit last stored is the one that was held back.
  EXPECT_EQ(StoredUnits(store).back()["code"], "release-cap-reached");
}

// Checks that once the store knows version 2.0.0, a 1.5.0 bundle of the same release is refused
// before any device is opened, unless --allow-older is given, and that the allowed run is marked
// in the record.
TEST_F(BundleCommandTest, AnOlderVersionOfAReleaseTheStoreKnowsIsRefusedUnlessAllowed) {
  BundleRequest newer;
  newer.version = "2.0.0";
  BundleRequest older;
  older.version = "1.5.0";
  const std::string newer_bundle = files_.WriteBundle("new.pbundle", newer);
  const std::string older_bundle = files_.WriteBundle("old.pbundle", older);
  const std::string store = files_.folder.Path("s.db");
  ASSERT_EQ(RunPellarCli({"store", "init", store}).status, 0);
  // Each run clears the trace first, and every run appends one line to the same r.jsonl.
  auto run = [&](const std::string& bundle, std::vector<std::string> more) {
    std::filesystem::remove(trace_);
    std::vector<std::string> arguments{
        "--simulate", devices_,    "--trace", trace_,    "station", "--bundle", bundle,
        "--keys",     files_.keys, "--once",  "--store", store,     "--record", files_.folder.Path("r.jsonl")};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunPellarCli(arguments);
  };
  // The older bundle passes first, while the store knows no newer version of the release. Only
  // after the newer one has run is the older one refused.
  EXPECT_EQ(run(older_bundle, {}).status, 0);
  EXPECT_EQ(run(newer_bundle, {}).status, 0);
  testing::CliRun refused = run(older_bundle, {});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("the store knows release CAM1 at version 2.0.0, newer than this bundle's 1.5.0"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(TraceShowsAnOpen());
  testing::CliRun allowed = run(older_bundle, {"--allow-older"});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  const std::string records = files_.folder.Read("r.jsonl");
  // Takes the last line of the record. The search for '\n' starts before the final newline, so for
  // "A\nB\n" (size 4) it finds index 1 and keeps "B\n"; the parser ignores the trailing
  // whitespace.
  const nlohmann::json last = nlohmann::json::parse(records.substr(records.rfind('\n', records.size() - 2) + 1));
  EXPECT_EQ(last["release"]["version"], "1.5.0");
  EXPECT_EQ(last["release"]["allowed_older"], true);
}

// Checks that verify reports a trusted bundle in JSON, that verify without trusted keys fails, and
// that info describes a bundle without being given any keys.
TEST_F(BundleCommandTest, VerifyAndInfoSayWhatABundleIsAndWhetherItIsTrusted) {
  const std::string bundle = files_.folder.Write("cam.pbundle", bundle_);
  testing::CliRun valid = RunPellarCli({"bundle", "verify", bundle, "--keys", files_.keys, "--json"});
  EXPECT_EQ(valid.status, 0) << valid.err;
  nlohmann::json json = nlohmann::json::parse(valid.out);
  EXPECT_EQ(json["valid"], true);
  EXPECT_EQ(json["signers"][0]["owner"], "Ann Lee");
  // A SHA-256 in hex is 64 characters long.
  EXPECT_EQ(json["release"]["manifest_sha256"].get<std::string>().size(), 64U);

  // Against a keys path that holds nothing, verification fails with status 1, not the bad-input
  // status 2.
  testing::CliRun untrusted = RunPellarCli({"bundle", "verify", bundle, "--keys", files_.folder.Path("none")});
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_NE(untrusted.err.find("not trusted here"), std::string::npos) << untrusted.err;

  testing::CliRun info = RunPellarCli({"bundle", "info", bundle});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("release CAM1-1"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("(Ann Lee)"), std::string::npos) << info.out;
}

// Checks that key new prints the fingerprint of the public key it wrote, and that the written key
// carries the given owner.
TEST_F(BundleCommandTest, KeyNewPrintsTheFingerprintOfThePublicKeyItWrote) {
  testing::CliRun made = RunPellarCli({"key", "new", files_.folder.Path("bo"), "--owner", "Bo"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string error;
  // The public half is read from bo.pub, next to the name that was given.
  std::optional<PublicKey> key = ParsePublicKey(files_.folder.Read("bo.pub"), &error);
  ASSERT_TRUE(key) << error;
  EXPECT_EQ(made.out, key->Fingerprint() + "\n");
  EXPECT_EQ(key->owner, "Bo");
  // Run again on the name whose key already exists from the first run, key new ends with status 1.
  EXPECT_EQ(RunPellarCli({"key", "new", files_.folder.Path("bo")}).status, 1);
}

}  // namespace
}  // namespace pellar::cli
