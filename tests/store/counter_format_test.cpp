/*
 * Checks CounterFormat parsing and formatting. A format must hold exactly one {n} or {n:0W} with W
 * from 1 to 19, and the number replaces it, zero-padded to at least W digits. Valid cases go
 * through both Parse then Format and FormatCounterValue, which must agree. Invalid ones must fail
 * CheckCounterFormat with the exact reason, and FormatCounterValue then returns an empty string.
 */
#include "store/counter_format.h"

#include <gtest/gtest.h>

namespace pellar {
namespace {

struct FormatCase {
  const char* format;
  std::int64_t n;
  const char* value;
};

TEST(CounterFormat, FormatsTheNumberWhereThePlaceholderStands) {
  // Padding only widens: 1234567 in a width of 6 stays whole, and {n:01} adds nothing. Text around
  // the placeholder, including non-ASCII bytes, passes through unchanged.
  const FormatCase cases[] = {
      {"CAM1-{n:06}", 1, "CAM1-000001"},
      {"CAM1-{n:06}", 999999, "CAM1-999999"},
      {"CAM1-{n:06}", 1234567, "CAM1-1234567"},  // wider than W: never cut
      {"{n}", 0, "0"},
      {"{n}-X", 42, "42-X"},
      {"SN{n:01}", 7, "SN7"},
      {"\xE4\xB8\xAD{n:03}\xE6\x96\x87", 5,
       "\xE4\xB8\xAD"
       "005\xE6\x96\x87"},
      {"A{n:019}", 9223372036854775807, "A9223372036854775807"},
  };
  for (const FormatCase& test : cases) {
    std::string error;
    std::optional<CounterFormat> format = CounterFormat::Parse(test.format, &error);
    ASSERT_TRUE(format) << test.format << ": " << error;
    EXPECT_EQ(format->Format(test.n), test.value) << test.format;
    EXPECT_EQ(FormatCounterValue(test.format, test.n), test.value);
  }
}

struct BadCase {
  const char* format;
  const char* error;
};

TEST(CounterFormat, AnythingButOnePlaceholderIsRefusedWithTheReason) {
  // Two placeholders or a stray closing brace after a valid one get the one-placeholder message.
  // An unclosed brace, a close before any open, or the nested {{n}} get the unbalanced message.
  const BadCase cases[] = {
      {"CAM1-", "counter format \"CAM1-\" has no {n} or {n:0W} for the number"},
      {"", "counter format \"\" has no {n} or {n:0W} for the number"},
      {"A{x}", "counter format \"A{x}\": \"{x}\" is not {n} or {n:0W} with W from 1 to 19"},
      {"A{n:6}", "counter format \"A{n:6}\": \"{n:6}\" is not {n} or {n:0W} with W from 1 to 19"},
      {"A{n:00}", "counter format \"A{n:00}\": \"{n:00}\" is not {n} or {n:0W} with W from 1 to 19"},
      {"A{n:020}", "counter format \"A{n:020}\": \"{n:020}\" is not {n} or {n:0W} with W from 1 to 19"},
      {"A{n:06x}", "counter format \"A{n:06x}\": \"{n:06x}\" is not {n} or {n:0W} with W from 1 to 19"},
      {"A{N}", "counter format \"A{N}\": \"{N}\" is not {n} or {n:0W} with W from 1 to 19"},
      {"{n}{n}", "counter format \"{n}{n}\" has more than one placeholder or a stray brace: the number goes in once"},
      {"{n}}", "counter format \"{n}}\" has more than one placeholder or a stray brace: the number goes in once"},
      {"{n", "counter format \"{n\" has unbalanced braces"},
      {"n}", "counter format \"n}\" has unbalanced braces"},
      {"}{n}", "counter format \"}{n}\" has unbalanced braces"},
      {"{{n}}", "counter format \"{{n}}\" has unbalanced braces"},
  };
  for (const BadCase& test : cases) {
    std::string error;
    EXPECT_FALSE(CheckCounterFormat(test.format, &error)) << test.format;
    EXPECT_EQ(error, test.error);
    EXPECT_EQ(FormatCounterValue(test.format, 1), "");
  }
}

}  // namespace
}  // namespace pellar
