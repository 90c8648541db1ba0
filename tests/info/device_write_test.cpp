/*
 * Tests WriteField, which encodes the operator's text in the bench's wire encoding and sends it to
 * the selected simulated device under the field's write command. It reports the outcome as one
 * operator message. Texts that are empty, too long or not encodable are refused after the device
 * is opened and before anything is written. A missing selection or a failed open stops even
 * earlier. Success is judged from the answer's status only. The last test checks the field table
 * itself: write codes follow read codes, and all control ids are distinct.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "info/device_field.h"
#include "info/field_procedures.h"
#include "info/info_bench.h"

namespace pellar {
namespace {

using testing::InfoBench;

const DeviceField& Field(const char* cli_name) { return *FindDeviceField(cli_name); }

// Takes exactly length() payload bytes, so the zero padding after them is left out.
std::string PayloadOf(const CommandFrame& frame) {
  return std::string(reinterpret_cast<const char*>(frame.payload()), frame.length());
}

TEST(WriteField, SnAbcIsTheWorkedFrameAndIsStored) {
  InfoBench bench;
  EXPECT_TRUE(WriteField(bench.context(), bench.Opener(), Field("sn"), "abc"));

  ASSERT_EQ(bench.Requests().size(), 1U);
  // Byte 0 is the report id. The SN write command 0x2011, one past the SN read's 0x2010 in the
  // read tests, follows low byte first in bytes 3 and 4. The payload "abc" starts at offset 14,
  // and zeros fill the frame to kFrameSize.
  std::vector<std::uint8_t> expected = {0x01, 0x5A, 0x5A, 0x11, 0x20, 0x02, 0x03, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x02, 0x18, 0x61, 0x62, 0x63};
  expected.resize(kFrameSize, 0);
  const auto& sent = bench.Requests()[0].bytes;
  EXPECT_EQ(std::vector<std::uint8_t>(sent.begin(), sent.end()), expected);
  // Each write initialises the library, opens the device, exchanges one frame, closes it and
  // exits, so nothing stays open between calls.
  EXPECT_EQ(bench.Ops(), (std::vector<std::string>{"init", "open", "write", "read", "close", "exit"}));
  // A write waits 1000 ms for its answer, less than a read's 3000 ms.
  EXPECT_EQ(bench.Waits(), (std::vector<std::string>{"read 1024/1000 -> 1024"}));
  EXPECT_EQ(bench.ui().messages(), (std::vector<std::string>{"写入SN成功!"}));
  EXPECT_EQ(bench.sim().Field(0, "SN"), "abc");
  EXPECT_TRUE(bench.LibraryReleased());
}

TEST(WriteField, LengthCountsBytesOfTheWireEncoding) {
  struct Case {
    const char* encoding;
    std::string bytes;
  };
  // The length field counts encoded bytes: "中文" is 4 bytes in GBK and 6 in UTF-8. A read's length,
  // by contrast, counts characters.
  for (const Case& c : {Case{"GBK", "\xD6\xD0\xCE\xC4"}, Case{"UTF-8", "中文"}}) {
    SCOPED_TRACE(c.encoding);
    InfoBench bench("[]", "{}", c.encoding);
    EXPECT_TRUE(WriteField(bench.context(), bench.Opener(), Field("model"), "中文"));
    ASSERT_EQ(bench.Requests().size(), 1U);
    EXPECT_EQ(bench.Requests()[0].length(), c.bytes.size());
    EXPECT_EQ(PayloadOf(bench.Requests()[0]), c.bytes);
  }
}

// How the device answers a write, and what the operator then sees.
struct AnswerCase {
  const char* name;
  const char* rule;
  bool written;
  const char* message;
  double elapsed_ms;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class WriteAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(WriteAnswer, IsJudgedByStatusAlone) {
  const AnswerCase& c = GetParam();
  InfoBench bench(std::string("[") + c.rule + "]");
  EXPECT_EQ(WriteField(bench.context(), bench.Opener(), Field("pid"), "0x5678"), c.written);
  EXPECT_EQ(bench.ui().messages(), (std::vector<std::string>{c.message}));
  EXPECT_EQ(bench.NowMs(), c.elapsed_ms);
  EXPECT_TRUE(bench.LibraryReleased());
}

// Unlike a read, a write ignores the echoed command, so a foreign echo with status 0 still counts
// as written. Any nonzero status, silence or a failed read is a failure. Only silence costs time:
// the 1000 ms write timeout.
INSTANTIATE_TEST_SUITE_P(
    Answers, WriteAnswer,
    ::testing::Values(AnswerCase{"ForeignEchoStatusZero",
                                 R"({"command":"0x2041","answer":"reply","status":0,"echo":"0x1234"})", true,
                                 "写入PID成功!", 0},
                      AnswerCase{"RightEchoStatusOne", R"({"command":"0x2041","answer":"refuse","status":1})", false,
                                 "写入PID失败!", 0},
                      AnswerCase{"NoAnswer", R"({"command":"0x2041","answer":"silent"})", false, "写入PID失败!", 1000},
                      AnswerCase{"ReadFails", R"({"command":"0x2041","answer":"fail"})", false, "写入PID失败!", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteField, EmptyTextWithoutSelectionShowsOnlyTheOpenMessage) {
  InfoBench bench;
  bench.Deselect();
  // The missing selection is caught before the empty text. So only the open message shows, and the
  // library is never initialised.
  EXPECT_FALSE(WriteField(bench.context(), bench.Opener(), Field("sn"), ""));
  EXPECT_EQ(bench.ui().messages(), (std::vector<std::string>{"please select devices!"}));
  EXPECT_TRUE(bench.Ops().empty());
}

TEST(WriteField, OpenFailureShowsOnlyTheOpenMessage) {
  InfoBench bench;
  // No simulated device has this pair, so the open fails before any request is sent.
  DeviceTable gone{{"Acme", "Cam", "0x9999", "0x1234", ""}};
  // The opener is replaced so that WriteField tries to open the absent device.
  DeviceOpener open = [&] { return OpenSelectedDevice(bench.context(), gone, {{0}, 0}); };
  EXPECT_FALSE(WriteField(bench.context(), open, Field("sn"), "abc"));
  EXPECT_EQ(bench.ui().messages(), (std::vector<std::string>{"HID open failed!"}));
  EXPECT_TRUE(bench.Requests().empty());
  // The library is still released after the failed open.
  EXPECT_TRUE(bench.LibraryReleased());
}

// Texts refused before anything is sent: the device is opened and closed, nothing written.
struct RefusedCase {
  const char* name;
  const char* encoding;
  std::string text;
  const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedText : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedText, OpensClosesAndSendsNothing) {
  const RefusedCase& c = GetParam();
  InfoBench bench("[]", "{}", c.encoding);
  EXPECT_FALSE(WriteField(bench.context(), bench.Opener(), Field("sn"), c.text));
  EXPECT_EQ(bench.ui().messages(), (std::vector<std::string>{c.message}));
  // The device is opened and closed but nothing is written or read, and the field stays unset.
  EXPECT_EQ(bench.Ops(), (std::vector<std::string>{"init", "open", "close", "exit"}));
  EXPECT_EQ(bench.sim().Field(0, "SN"), std::nullopt);
  EXPECT_TRUE(bench.LibraryReleased());
}

std::string Repeat(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

// The byte limit applies to encoded bytes: 1011 single-byte characters are one too many, and 506
// GBK characters take 1012 bytes. Empty text is refused with its own message. A character the
// encoding cannot represent, such as an emoji in GBK or a Chinese character in ISO-8859-1, makes
// the whole text refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedText,
    ::testing::Values(RefusedCase{"Empty", "UTF-8", "", "SN不可以为空"},
                      RefusedCase{"OneByteTooMany", "UTF-8", std::string(1011, 'x'), "SN不可以超过1010字节"},
                      // 506 characters, but 1012 bytes on the wire.
                      RefusedCase{"DoubleByteOverflow", "GBK", Repeat("中", 506), "SN不可以超过1010字节"},
                      RefusedCase{"NotInGbk", "GBK", "ab😀", "SN含有无法编码的字符"},
                      RefusedCase{"NotInLatin1", "ISO-8859-1", "é中", "SN含有无法编码的字符"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteField, FullPayloadAndBlanksAreSent) {
  // A payload of exactly kPayloadCapacity bytes is accepted. Blank text is sent as it is, not
  // treated as empty.
  for (const std::string& text : {std::string(kPayloadCapacity, 'x'), std::string("  ")}) {
    InfoBench bench;
    EXPECT_TRUE(WriteField(bench.context(), bench.Opener(), Field("appkey"), text));
    ASSERT_EQ(bench.Requests().size(), 1U);
    EXPECT_EQ(PayloadOf(bench.Requests()[0]), text);
    EXPECT_EQ(bench.ui().messages(), (std::vector<std::string>{"写入AppKey成功!"}));
  }
}

TEST(DeviceFieldTable, CodesPairUpAndControlsAreDistinct) {
  std::vector<int> ids;
  for (const DeviceField& field : kDeviceFields) {
    ids.push_back(field.read.button_id);
    ids.push_back(field.read.edit_id);
    if (!field.write) continue;
    // Each writable field's write command is its read command plus one.
    EXPECT_EQ(field.write->command, field.read.command + 1) << field.name;
    ids.push_back(field.write->button_id);
    ids.push_back(field.write->edit_id);
  }
  // After sorting, any repeated id sits next to its twin. When adjacent_find finds no equal
  // neighbours, every button and edit id is distinct.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

}  // namespace
}  // namespace pellar
