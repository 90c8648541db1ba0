/*
 * Tests PolicyRefusal, which reads the station policy file named by the environment variable
 * kPolicyVariable. It returns an empty string when a run may go and a refusal text otherwise, and
 * its first argument says whether the run comes from a signed bundle. PolicyFile sets that
 * variable for the span of one scope and clears it afterwards.
 */
#include "release/station_policy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace pellar {
namespace {

// Points PELLAR_POLICY at a file of this test's for as long as it lives.
class PolicyFile {
 public:
  // setenv with overwrite 1 replaces any value left from earlier, and copying is deleted so that
  // only one object unsets the variable.
  explicit PolicyFile(const std::string& path) { setenv(kPolicyVariable, path.c_str(), 1); }
  ~PolicyFile() { unsetenv(kPolicyVariable); }
  PolicyFile(const PolicyFile&) = delete;
  PolicyFile& operator=(const PolicyFile&) = delete;
};

TEST(StationPolicyTest, APolicyAllowsBundlesAlwaysAndLooseFilesOnlyWhenItDoesNotRequireBundles) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    const char* bundle_refusal;
    const char* loose_refusal;
  };
  const Case cases[] = {
      {"NoFile", nullptr, "", ""},
      {"Empty", "", "", ""},
      {"Required", "require_bundle = true\n", "", "requires a signed bundle (require_bundle = true): the list"},
      {"NotRequired", "# loose files allowed\nrequire_bundle = false\n", "", ""},
      {"NotToml", "require_bundle = \n", "cannot be used: line 1", "cannot be used: line 1"},
      {"UnknownKey", "require_bundles = true\n", "\"require_bundles\" is no setting", "\"require_bundles\" is no"},
      {"NotABoolean", "require_bundle = \"yes\"\n", "line 1: require_bundle is true or false", "true or false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    // In the NoFile case the path is named but never written, so a missing policy file refuses
    // nothing.
    const std::string path = c.text ? folder.Write("policy.toml", c.text) : folder.Path("policy.toml");
    PolicyFile policy(path);
    const std::string bundle = PolicyRefusal(true);
    const std::string loose = PolicyRefusal(false, "the list");
    EXPECT_EQ(bundle.empty(), *c.bundle_refusal == '\0') << bundle;
    EXPECT_NE(bundle.find(c.bundle_refusal), std::string::npos) << bundle;
    EXPECT_EQ(loose.empty(), *c.loose_refusal == '\0') << loose;
    EXPECT_NE(loose.find(c.loose_refusal), std::string::npos) << loose;
    // Every refusal of loose files must name the path of the policy file that caused it.
    if (!loose.empty()) {
      EXPECT_NE(loose.find(path), std::string::npos) << loose;
    }
  }
}

TEST(StationPolicyTest, APolicyThatCannotBeReadRefusesEveryRun) {
  testing::TempDir folder;
  const std::string unreadable = folder.Write("policy.toml", "require_bundle = false\n");
  ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
  // A folder in place of the file and a file with no permission bits both count as unreadable, and
  // then even bundles are refused.
  for (const std::string& path : {folder.path().string(), unreadable}) {
    if (path == unreadable && geteuid() == 0) continue;  // root reads it all the same
    SCOPED_TRACE(path);
    PolicyFile policy(path);
    EXPECT_NE(PolicyRefusal(true).find("nothing runs until it is mended"), std::string::npos) << PolicyRefusal(true);
    EXPECT_FALSE(PolicyRefusal(false).empty());
  }
}

}  // namespace
}  // namespace pellar
