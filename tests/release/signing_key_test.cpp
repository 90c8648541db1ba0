/*
 * Tests release signing keys and two manifest helpers. Keys are made with an owner, written as
 * text lines and parsed back, sign messages and are stored as a .key/.pub pair. Base64Decode,
 * VersionOlder and ExpiryMilliseconds are checked on good and bad input.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "release/bundle_manifest.h"
#include "release/signing_key.h"
#include "support/temp_dir.h"

namespace pellar {
namespace {

using testing::TempDir;

TEST(SigningKeyTest, AKeyReadBackSignsAndOnlyItsSignatureOfThatMessageHolds) {
  std::optional<PrivateKey> key = NewPrivateKey("Ann Lee");
  std::optional<PrivateKey> other = NewPrivateKey("Bo");
  ASSERT_TRUE(key && other);
  std::string error;
  // Parsing a key's own text must give back the same seed and owner.
  std::optional<PrivateKey> read = ParsePrivateKey(key->Text(), &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->seed, key->seed);
  EXPECT_EQ(read->owner, "Ann Lee");
  std::optional<PublicKey> public_key = ParsePublicKey(key->Public()->Text(), &error);
  ASSERT_TRUE(public_key) << error;
  EXPECT_EQ(public_key->owner, "Ann Lee");
  EXPECT_EQ(public_key->Fingerprint().size(), 64U);

  // Each false case changes exactly one thing: one letter of the message, the verifying key, or
  // the signature with its first character removed.
  const std::string signature = read->Sign("manifest bytes");
  EXPECT_TRUE(SignatureValid(*public_key, "manifest bytes", signature));
  EXPECT_FALSE(SignatureValid(*public_key, "manifest byteS", signature));
  EXPECT_FALSE(SignatureValid(*other->Public(), "manifest bytes", signature));
  EXPECT_FALSE(SignatureValid(*public_key, "manifest bytes", signature.substr(1)));
}

TEST(SigningKeyTest, KeyLinesThatAreNotKeysAreRefused) {
  // good encodes 32 bytes, while the refused lines carry a wrong tag, no key, too few bytes or
  // text that is not base64.
  const std::string good = Base64Encode(std::string(32, 'k'));
  struct Case {
    const char* line;
    bool is_public;
  } cases[] = {
      {"ssh-ed25519 AAAA owner", true},           {"pellar-ed25519", true},
      {"pellar-ed25519 c2hvcnQ= owner", true},     // 5 bytes
      {"pellar-ed25519 !!!! owner", true},         // no base64
      {"pellar-ed25519-private c2hvcnQ=", false},  // 5 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string error;
    if (c.is_public) EXPECT_FALSE(ParsePublicKey(c.line, &error));
    else EXPECT_FALSE(ParsePrivateKey(c.line, &error));
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  // A public line is no private key, however well formed.
  EXPECT_FALSE(ParsePrivateKey("pellar-ed25519 " + good + " owner", &error));
  // A public line with no owner and a trailing newline is still accepted.
  EXPECT_TRUE(ParsePublicKey("pellar-ed25519 " + good + "\n", &error)) << error;
}

TEST(SigningKeyTest, OnlyCanonicalBase64Decodes) {
  EXPECT_EQ(Base64Decode("Zm8="), "fo");
  EXPECT_EQ(Base64Decode("Zm9v"), "foo");
  // One signature must have one spelling: stray bits in the padding, missing padding, no text.
  for (const char* text : {"Zm9=", "Zm8", "", "Zm8=Zm8=", "Z==="}) EXPECT_FALSE(Base64Decode(text)) << text;
}

TEST(SigningKeyTest, TheKeyPairIsWrittenPrivateAndNeverOverAnother) {
  TempDir folder;
  std::optional<PrivateKey> key = NewPrivateKey("Ann");
  std::string error;
  // WriteKeyPair adds .key and .pub to the base path it is given, and the private file must be
  // readable and writable by its owner alone.
  ASSERT_TRUE(WriteKeyPair(*key, folder.Path("ann"), &error)) << error;
  struct stat status {};
  ASSERT_EQ(stat(folder.Path("ann.key").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  EXPECT_EQ(folder.Read("ann.pub"), key->Public()->Text());

  std::optional<PrivateKey> second = NewPrivateKey("Bo");
  // A second pair written to the same base is refused with an error naming the existing .key file,
  // and the first private key stays as it was.
  EXPECT_FALSE(WriteKeyPair(*second, folder.Path("ann"), &error));
  EXPECT_NE(error.find("ann.key"), std::string::npos) << error;
  EXPECT_EQ(folder.Read("ann.key"), key->Text());
}

TEST(BundleManifestTest, VersionsCompareByTheirNumbers) {
  struct Case {
    const char* version;
    const char* minimum;
    bool older;
  } cases[] = {
      {"0.9.2", "0.10.0", true}, {"1.0", "1.0.0", false},   {"1.0.0.1", "1.0.0.2", true},
      {"2.0.0", "1.9.9", false}, {"1.2.3", "1.2.3", false},
  };
  // Version parts compare as numbers, not as text: 0.9.2 is older than 0.10.0 although '9' sorts
  // after '1', and 1.0 is not older than 1.0.0.
  for (const Case& c : cases) EXPECT_EQ(VersionOlder(c.version, c.minimum), c.older) << c.version << " " << c.minimum;
}

TEST(BundleManifestTest, AnExpiryDateLastsToTheEndOfItsDay) {
  const std::int64_t day_ms = 86'400'000;
  // 2027-01-01 is day 20819 since 1970.
  EXPECT_EQ(ExpiryMilliseconds("2027-01-01"), 20820 * day_ms);
  EXPECT_EQ(ExpiryMilliseconds("2027-01-01T12:00:00Z"), 20819 * day_ms + day_ms / 2);
  // A thirteenth month, a word, a time without Z and a two-digit year are each refused.
  for (const char* text : {"2027-13-01", "tomorrow", "2027-01-01T12:00:00", "27-01-01"})
    EXPECT_FALSE(ExpiryMilliseconds(text)) << text;
}

}  // namespace
}  // namespace pellar
