/*
 * Checks the pieces the udev-rule command is built from: the rule text for one vendor and product
 * pair, the rule file's name, which group names are admitted, writing the file into a rules
 * folder, and where that folder is. The rule text is a comment line followed by a single rule
 * line.
 */
#include "device/access_rule.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace pellar {
namespace {

struct RuleCase {
  const char* name;
  DevicePair pair;
  std::string group;
  std::string rule_line;
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

class AccessRule : public ::testing::TestWithParam<RuleCase> {};

// Only the hidraw nodes of the one pair, in lower-case hex, and only to the seat's user or the group.
TEST_P(AccessRule, GrantsOnePairOnly) {
  const RuleCase& c = GetParam();
  std::string text = AccessRuleText(c.pair, c.group);
  // The text must open with a comment line; only what follows the first newline is compared.
  ASSERT_EQ(text.front(), '#') << text;
  std::string rule = text.substr(text.find('\n') + 1);
  EXPECT_EQ(rule, c.rule_line + "\n");
}

// Ids are always four lower-case hex digits. Without a group the seat's user gets access through
// uaccess; with a group the node is mode 0660 for that group.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccessRule,
    ::testing::Values(
        RuleCase{"SeatUser",
                 {0x1234, 0x5678},
                 "",
                 R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="1234", ATTRS{idProduct}=="5678", TAG+="uaccess")"},
        RuleCase{"LowerCaseHexPadded",
                 {0xABCD, 0x00ef},
                 "",
                 R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="abcd", ATTRS{idProduct}=="00ef", TAG+="uaccess")"},
        RuleCase{
            "Group",
            {0x1234, 0x5678},
            "plugdev",
            R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="1234", ATTRS{idProduct}=="5678", MODE="0660", GROUP="plugdev")"}));

TEST(AccessRuleFile, IsNamedAfterThePairBeforeTheSeatRules) {
  // The vendor comes before the product, each as four lower-case hex digits.
  EXPECT_EQ(AccessRuleFileName({0x1234, 0xABCD}), "70-pellar-1234-abcd.rules");
}

// Refused names include an empty one, a leading dash, a quote, a space, a comma, a newline, and a
// name 33 characters long.
TEST(AccessRuleGroup, AdmitsOnlyNamesThatCannotLeaveTheQuotes) {
  for (const char* good : {"plugdev", "dialout", "line_1", "op-team", "a.b", "Operators"})
    EXPECT_TRUE(IsGroupName(good)) << good;
  for (const char* bad : {"", "-x", "a\"b", "a b", "a,MODE=\"0666\"", "a\nb", "abcdefghijklmnopqrstuvwxyz0123456"})
    EXPECT_FALSE(IsGroupName(bad)) << bad;
}

TEST(AccessRuleInstall, WritesTheRuleWholeAndReadableByUdev) {
  testing::TempDir folder;
  // A file left by an earlier install must be replaced whole.
  folder.Write("70-pellar-1234-5678.rules", "an older rule\n");
  std::string path, error;
  std::string text = AccessRuleText({0x1234, 0x5678}, "");
  ASSERT_TRUE(InstallAccessRule(folder.path().string(), {0x1234, 0x5678}, text, &path, &error)) << error;
  EXPECT_EQ(path, folder.Path("70-pellar-1234-5678.rules"));
  EXPECT_EQ(folder.Read("70-pellar-1234-5678.rules"), text);
  EXPECT_EQ(folder.Names(), std::set<std::string>{"70-pellar-1234-5678.rules"});  // no temporary left
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // Only the permission bits are compared, masked with 0777.
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

// The error must name the full path of the file and carry the system's reason text.
TEST(AccessRuleInstall, FailsWithTheFileAndReasonWhenTheFolderIsMissing) {
  testing::TempDir folder;
  std::string path, error;
  std::string missing = folder.Path("no-such-folder");
  EXPECT_FALSE(InstallAccessRule(missing, {0x1234, 0x5678}, "x\n", &path, &error));
  EXPECT_NE(error.find(missing + "/70-pellar-1234-5678.rules"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST(AccessRulesFolder, IsEtcUnlessOverriddenForTests) {
  unsetenv("PELLAR_UDEV_RULES_DIR");
  EXPECT_EQ(AccessRulesFolder(), "/etc/udev/rules.d");
  setenv("PELLAR_UDEV_RULES_DIR", "/tmp/rules", 1);
  EXPECT_EQ(AccessRulesFolder(), "/tmp/rules");
  // The variable is left unset so that later tests see the default folder.
  unsetenv("PELLAR_UDEV_RULES_DIR");
}

}  // namespace
}  // namespace pellar
