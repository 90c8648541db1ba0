#include "device/command_frame.h"

#include <algorithm>
#include <cstring>

namespace pellar {

namespace {

// The register after the definition's eight shift steps from a value with nothing above its low
// byte. The steps are linear: a whole byte moves the high byte down and XORs this in.
constexpr std::uint16_t EightShifts(std::uint16_t value) {
  for (int bit = 0; bit < 8; ++bit) {
    const bool low_bit = (value & 1U) != 0;
    value = static_cast<std::uint16_t>(value >> 1);
    if (low_bit) value ^= 0x1021;
  }
  return value;
}

// tables[0][i]: one byte's steps from i. tables[k][i]: k more bytes of zeros after it. Eight
// bytes then take eight lookups that do not wait for one another, where a byte at a time waits
// for the previous byte's lookup every time.
using ChecksumTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr ChecksumTables MakeChecksumTables() {
  ChecksumTables tables{};
  for (std::size_t i = 0; i < 256; ++i) tables[0][i] = EightShifts(static_cast<std::uint16_t>(i));
  for (std::size_t k = 1; k < tables.size(); ++k)
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint16_t before = tables[k - 1][i];
      tables[k][i] = static_cast<std::uint16_t>((before >> 8) ^ tables[0][before & 0xFFU]);
    }
  return tables;
}

// Every request and answer of a transfer is checksummed over up to 1022 bytes, in every unit.
constexpr ChecksumTables kChecksumTables = MakeChecksumTables();

}  // namespace

std::uint16_t FrameChecksum(const std::uint8_t* bytes, std::size_t count, std::uint16_t seed) {
  const auto& t = kChecksumTables;
  std::uint16_t value = seed;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::uint8_t* b = bytes + i;
    value = static_cast<std::uint16_t>(t[7][(value ^ b[0]) & 0xFFU] ^ t[6][((value >> 8) ^ b[1]) & 0xFFU] ^
                                       t[5][b[2]] ^ t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^
                                       t[0][b[7]]);
  }
  for (; i < count; ++i) value = static_cast<std::uint16_t>((value >> 8) ^ t[0][(value ^ bytes[i]) & 0xFFU]);
  return value;
}

FrameHeader ReadFrameHeader(const std::uint8_t* bytes) {
  FrameHeader header;
  header.command = static_cast<std::uint16_t>(bytes[3] | bytes[4] << 8);
  header.flag = bytes[5];
  header.length = static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8);
  for (int i = 0; i < 4; ++i) header.number |= static_cast<std::uint32_t>(bytes[8 + i]) << (8 * i);
  header.checksum = static_cast<std::uint16_t>(bytes[12] | bytes[13] << 8);
  return header;
}

void WriteFrame(std::uint8_t* out, std::size_t size, std::uint16_t command, std::uint8_t flag,
                std::uint32_t number, const std::uint8_t* payload, std::size_t count) {
  std::array<std::uint8_t, kHeaderSize> header{0x01, 0x5A, 0x5A};
  header[3] = static_cast<std::uint8_t>(command);
  header[4] = static_cast<std::uint8_t>(command >> 8);
  header[5] = flag;
  header[6] = static_cast<std::uint8_t>(count);
  header[7] = static_cast<std::uint8_t>(count >> 8);
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<std::uint8_t>(number >> (8 * i));
  std::uint16_t checksum = FrameChecksum(header.data(), kChecksummedHeaderSize);
  checksum = FrameChecksum(payload, count, checksum);
  header[12] = static_cast<std::uint8_t>(checksum);
  header[13] = static_cast<std::uint8_t>(checksum >> 8);

  size = std::min(size, kFrameSize);
  const std::size_t header_part = std::min(size, kHeaderSize);
  std::memcpy(out, header.data(), header_part);
  const std::size_t payload_part = std::min(count, size - header_part);
  if (payload_part > 0) std::memcpy(out + kHeaderSize, payload, payload_part);
  std::fill(out + header_part + payload_part, out + size, std::uint8_t{0});
}

CommandFrame BuildFrame(std::uint16_t command, std::uint8_t flag, std::uint32_t number,
                        const std::uint8_t* payload, std::size_t count) {
  CommandFrame frame;
  WriteFrame(frame.bytes.data(), kFrameSize, command, flag, number, payload, count);
  return frame;
}

bool ExchangeFrame(HidApi& hid, Clock& clock, DeviceHandle device, const CommandFrame& request,
                   CommandFrame& answer, std::size_t answer_size, int timeout_ms, int pause_ms) {
  answer_size = std::min(answer_size, kFrameSize);
  // Bytes the device does not send must read as zero, so a missing answer reads as command 0.
  std::fill_n(answer.bytes.begin(), std::max(answer_size, kHeaderSize), std::uint8_t{0});
  hid.Write(device, request.bytes.data(), kFrameSize);
  if (pause_ms > 0) clock.Sleep(pause_ms);
  int result = hid.ReadTimeout(device, answer.bytes.data(), answer_size, timeout_ms);
  return result > 0;
}

}  // namespace pellar
