/*
 * Reads and writes the protocol's 14-byte header and moves frames over HID. WriteFrame lays out
 * the report id and magic, then command, flag, payload length and number, all little-endian. It
 * checksums the first 12 header bytes, then the payload, and copies as much as the output size
 * allows, zero-filling the rest. BuildFrame fills a whole frame that way, and ExchangeFrame sends
 * one and reads the answer.
 */
#include "device/command_frame.h"

#include <algorithm>
#include <cstring>

namespace pellar {

FrameHeader ReadFrameHeader(const std::uint8_t* bytes) {
  FrameHeader header;
  // Fields are read low byte first: bytes 03 01 give command 0x0103.
  header.command = static_cast<std::uint16_t>(bytes[3] | bytes[4] << 8);
  header.flag = bytes[5];
  header.length = static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8);
  for (int i = 0; i < 4; ++i) header.number |= static_cast<std::uint32_t>(bytes[8 + i]) << (8 * i);
  header.checksum = static_cast<std::uint16_t>(bytes[12] | bytes[13] << 8);
  return header;
}

void WriteFrame(std::uint8_t* out, std::size_t size, std::uint16_t command, std::uint8_t flag, std::uint32_t number,
                const std::uint8_t* payload, std::size_t count) {
  std::array<std::uint8_t, kHeaderSize> header{0x01, 0x5A, 0x5A};
  header[3] = static_cast<std::uint8_t>(command);
  header[4] = static_cast<std::uint8_t>(command >> 8);
  header[5] = flag;
  // The length field always carries `count`, even when less of the payload fits in `size`.
  header[6] = static_cast<std::uint8_t>(count);
  header[7] = static_cast<std::uint8_t>(count >> 8);
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<std::uint8_t>(number >> (8 * i));
  // The header's checksum seeds the payload's, and the checksum bytes themselves are left out of
  // it.
  std::uint16_t checksum = FrameChecksum(header.data(), kChecksummedHeaderSize);
  checksum = FrameChecksum(payload, count, checksum);
  header[12] = static_cast<std::uint8_t>(checksum);
  header[13] = static_cast<std::uint8_t>(checksum >> 8);

  // Example: size 10 copies 10 header bytes and no payload; size 20 with count 100 copies 14
  // header bytes and 6 payload bytes.
  size = std::min(size, kFrameSize);
  const std::size_t header_part = std::min(size, kHeaderSize);
  std::memcpy(out, header.data(), header_part);
  const std::size_t payload_part = std::min(count, size - header_part);
  // Payload is copied only when the whole header fit, because payload_part is 0 otherwise.
  if (payload_part > 0) std::memcpy(out + kHeaderSize, payload, payload_part);
  std::fill(out + header_part + payload_part, out + size, std::uint8_t{0});
}

CommandFrame BuildFrame(std::uint16_t command, std::uint8_t flag, std::uint32_t number, const std::uint8_t* payload,
                        std::size_t count) {
  CommandFrame frame;
  WriteFrame(frame.bytes.data(), kFrameSize, command, flag, number, payload, count);
  return frame;
}

bool ExchangeFrame(HidApi& hid, Clock& clock, DeviceHandle device, const CommandFrame& request, CommandFrame& answer,
                   std::size_t answer_size, int timeout_ms, int pause_ms) {
  answer_size = std::min(answer_size, kFrameSize);
  // Bytes the device does not send must read as zero, so a missing answer reads as command 0.
  std::fill_n(answer.bytes.begin(), std::max(answer_size, kHeaderSize), std::uint8_t{0});
  hid.Write(device, request.bytes.data(), kFrameSize);
  if (pause_ms > 0) clock.Sleep(pause_ms);
  int result = hid.ReadTimeout(device, answer.bytes.data(), answer_size, timeout_ms);
  return result > 0;
}

}  // namespace pellar
