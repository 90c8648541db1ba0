/*
 * Pins down the frame format of the device protocol: a 16-bit checksum, checked against a
 * bit-at-a-time reference and worked values, plus BuildFrame and WriteFrame, which lay out a
 * fixed-size block. From the worked frames: bytes 0 to 11 are the header, with the command stored
 * low byte first at bytes 3 and 4. The checksum follows at bytes 12 and 13, also low byte first,
 * and the payload starts at byte 14. The checksum covers the 12 header bytes and then the payload,
 * not itself.
 */
#include "device/command_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "device/command_codes.h"

namespace pellar {
namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  // Each int is narrowed to a byte.
  return std::vector<std::uint8_t>(values.begin(), values.end());
}

// The checksum as the protocol defines it, a bit at a time: what the fast one must equal.
std::uint16_t BitwiseChecksum(const std::uint8_t* bytes, std::size_t count, std::uint16_t seed) {
  // Each byte is xored into the low end of the value, which is then shifted right eight times,
  // xoring in 0x1021 whenever a 1 bit falls out. Nothing is inverted at the end, so a run of zero
  // bytes gives back the seed.
  std::uint16_t value = seed;
  for (std::size_t i = 0; i < count; ++i) {
    value ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      const bool low_bit = (value & 1U) != 0;
      value = static_cast<std::uint16_t>(value >> 1);
      if (low_bit) value ^= 0x1021;
    }
  }
  return value;
}

struct ChecksumCase {
  std::string name;
  std::vector<std::uint8_t> input;
  std::uint16_t expected;
};

void PrintTo(const ChecksumCase& c, std::ostream* out) { *out << c.name; }

class FrameChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(FrameChecksumTest, MatchesWorkedValue) {
  const auto& c = GetParam();
  // The fast checksum and the reference must both give the stated value from seed 0xFFFF.
  EXPECT_EQ(FrameChecksum(c.input.data(), c.input.size(), 0xFFFF), c.expected);
  EXPECT_EQ(BitwiseChecksum(c.input.data(), c.input.size(), 0xFFFF), c.expected);
}

// The first three inputs are the checksummed bytes of the frames in BuildFrame.WorkedFrames, whose
// checksums appear there low byte first at bytes 12 and 13.
INSTANTIATE_TEST_SUITE_P(
    WorkedValues, FrameChecksumTest,
    ::testing::Values(
        ChecksumCase{"OtaStartHeader", Bytes({0x01, 0x5A, 0x5A, 0x00, 0x30, 0, 0, 0, 0, 0, 0, 0}), 0x1581},
        ChecksumCase{"VersionReadHeader", Bytes({0x01, 0x5A, 0x5A, 0x01, 0x00, 2, 0, 0, 0, 0, 0, 0}), 0x0951},
        ChecksumCase{"SnWriteAbc", Bytes({0x01, 0x5A, 0x5A, 0x11, 0x20, 2, 3, 0, 0, 0, 0, 0, 0x61, 0x62, 0x63}),
                     0x1802},
        ChecksumCase{"DigitsOneToNine", Bytes({0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39}), 0x1DBA}),
    [](const auto& info) { return info.param.name; });

TEST(FrameChecksum, CountZeroReturnsSeedAndRunsCanBeSplit) {
  std::vector<std::uint8_t> digits = Bytes({0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39});
  // A zero count returns the seed unchanged.
  EXPECT_EQ(FrameChecksum(digits.data(), 0, 0x1234), 0x1234);
  // The result can be passed back in as the seed: checksumming the first 4 digits, then the last 5
  // from that value, equals checksumming all 9 at once.
  std::uint16_t head = FrameChecksum(digits.data(), 4, 0xFFFF);
  EXPECT_EQ(FrameChecksum(digits.data() + 4, 5, head), 0x1DBA);
}

// Random frames of every length up to a whole report (every length up to 80 among them, where the
// folding by 16 bytes begins and leaves each tail), random seeds, and the all-zero and all-one
// bytes that reach the tables' first and last entries; folded where the processor can, and by the
// tables alone.
TEST(FrameChecksum, EqualsTheBitwiseDefinitionOnRandomFrames) {
  // A fixed seed makes any failing round repeat the same way.
  std::mt19937 random(20240521);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    // Rounds 0 to 80 take each length from 0 to 80 once. After that, every fourth round is a full
    // frame and the rest have a random length up to kFrameSize.
    const std::size_t size = round < 81       ? static_cast<std::size_t>(round)
                             : round % 4 == 0 ? kFrameSize
                                              : random() % (kFrameSize + 1);
    std::vector<std::uint8_t> frame(size);
    // A round % 7 of 0 gives all 0x00 and 1 gives all 0xFF; the other five rounds in each seven
    // use random bytes.
    const int fill = round % 7;  // a few frames all 0x00 or all 0xFF
    for (std::uint8_t& value : frame)
      value = static_cast<std::uint8_t>(fill == 0 ? 0x00 : fill == 1 ? 0xFF : byte(random));
    // One round in three uses 0xFFFF, the seed built frames start from; the others use a random
    // 16-bit seed.
    const auto seed = static_cast<std::uint16_t>(round % 3 == 0 ? 0xFFFF : random());
    const std::uint16_t expected = BitwiseChecksum(frame.data(), size, seed);
    ASSERT_EQ(FrameChecksum(frame.data(), size, seed), expected)
        << "round " << round << ", " << size << " bytes, seed " << seed;
    // The table-only path must agree with the reference as well.
    ASSERT_EQ(FrameChecksumByTables(frame.data(), size, seed), expected)
        << "by tables, round " << round << ", " << size << " bytes, seed " << seed;
  }
}

TEST(FrameChecksum, BuiltFramesCarryTheBitwiseValue) {
  std::mt19937 random(7);
  // Payloads of no bytes, one byte, an odd middle size, and the full capacity.
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{509}, kPayloadCapacity}) {
    std::vector<std::uint8_t> payload(count);
    for (std::uint8_t& value : payload) value = static_cast<std::uint8_t>(random());
    CommandFrame frame = BuildFrame(CMD_OTA_PACK, kFlagMoreFollow, 42, payload.data(), count);
    // The reference is chained as the frame's checksum is: the 12 header bytes from 0xFFFF, then
    // the payload from that result.
    std::uint16_t expected = BitwiseChecksum(frame.bytes.data(), kChecksummedHeaderSize, 0xFFFF);
    expected = BitwiseChecksum(payload.data(), count, expected);
    EXPECT_EQ(frame.checksum(), expected) << count << " bytes";
  }
}

void ExpectZeroFrom(const CommandFrame& frame, std::size_t from) {
  // Every byte after the used ones must be zero, showing the block is cleared rather than left
  // with old contents.
  for (std::size_t i = from; i < kFrameSize; ++i) ASSERT_EQ(frame.bytes[i], 0) << "byte " << i;
}

TEST(BuildFrame, WorkedFrames) {
  // A control frame with no payload has 14 bytes of header and checksum, then zeros.
  CommandFrame start = BuildFrame(CMD_OTA_START, kFlagControl, 0, nullptr, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(start.bytes.begin(), start.bytes.begin() + 14),
            Bytes({0x01, 0x5A, 0x5A, 0x00, 0x30, 0, 0, 0, 0, 0, 0, 0, 0x81, 0x15}));
  ExpectZeroFrom(start, 14);

  CommandFrame version = BuildFrame(CMD_READ_VERSION, kFlagComplete, 0, nullptr, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(version.bytes.begin(), version.bytes.begin() + 14),
            Bytes({0x01, 0x5A, 0x5A, 0x01, 0x00, 2, 0, 0, 0, 0, 0, 0, 0x51, 0x09}));
  ExpectZeroFrom(version, 14);

  const std::uint8_t abc[] = {'a', 'b', 'c'};
  CommandFrame sn = BuildFrame(CMD_WRITE_SN, kFlagComplete, 0, abc, 3);
  EXPECT_EQ(std::vector<std::uint8_t>(sn.bytes.begin(), sn.bytes.begin() + 17),
            Bytes({0x01, 0x5A, 0x5A, 0x11, 0x20, 2, 3, 0, 0, 0, 0, 0, 0x02, 0x18, 0x61, 0x62, 0x63}));
  ExpectZeroFrom(sn, 17);
}

// The 1010-byte payload fills the block from byte 14 to the last byte, and the checksum covers 12
// + 1010 = 1022 bytes. Frame number 0x01020304 is stored low byte first, with 0x04 at byte 8 and
// 0x01 at byte 11.
TEST(BuildFrame, FullPayloadFillsTheBlockAndIsChecksummedWhole) {
  std::vector<std::uint8_t> payload(kPayloadCapacity);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
  CommandFrame frame = BuildFrame(CMD_OTA_PACK, kFlagComplete, 0x01020304, payload.data(), payload.size());
  EXPECT_EQ(frame.length(), 1010);
  EXPECT_EQ(frame.number(), 0x01020304U);
  EXPECT_EQ(frame.bytes[8], 0x04);
  EXPECT_EQ(frame.bytes[11], 0x01);
  EXPECT_EQ(frame.bytes[kFrameSize - 1], payload.back());
  std::vector<std::uint8_t> covered(frame.bytes.begin(), frame.bytes.begin() + 12);
  covered.insert(covered.end(), payload.begin(), payload.end());
  ASSERT_EQ(covered.size(), 1022U);
  EXPECT_EQ(frame.checksum(), FrameChecksum(covered.data(), covered.size(), 0xFFFF));
}

// An answer written straight into a reader's buffer: the built frame's first bytes, zero after
// them, and nothing past the size asked for.
TEST(WriteFrame, WritesTheBuiltFramesFirstBytes) {
  const std::uint8_t text[] = {'v', '1', '.', '2'};
  const CommandFrame built = BuildFrame(CMD_READ_VERSION, kFlagComplete, 7, text, sizeof text);
  // The sizes run from nothing, through part of the header, the whole header and part of the
  // payload, to the whole frame.
  for (std::size_t size : {std::size_t{0}, std::size_t{7}, kHeaderSize, std::size_t{16}, kFrameSize}) {
    // One byte past kFrameSize, all filled with 0xEE, shows any write past the size asked for.
    std::vector<std::uint8_t> buffer(kFrameSize + 1, 0xEE);
    WriteFrame(buffer.data(), size, CMD_READ_VERSION, kFlagComplete, 7, text, sizeof text);
    const auto end = buffer.begin() + static_cast<long>(size);
    EXPECT_TRUE(std::equal(buffer.begin(), end, built.bytes.begin())) << size;
    EXPECT_TRUE(std::all_of(end, buffer.end(), [](std::uint8_t b) { return b == 0xEE; })) << size;
  }
}

TEST(BuildFrame, CommandIsStoredLowByteFirst) {
  // CMD_WRITE_MODEL is 0x2F01, so 0x01 lands at byte 3 and 0x2F at byte 4.
  CommandFrame frame = BuildFrame(CMD_WRITE_MODEL, kFlagComplete, 0, nullptr, 0);
  EXPECT_EQ(frame.bytes[3], 0x01);
  EXPECT_EQ(frame.bytes[4], 0x2F);
  EXPECT_EQ(frame.command(), 0x2F01);
}

}  // namespace
}  // namespace pellar
