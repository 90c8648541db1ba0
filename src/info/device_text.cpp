/*
 * Sends one text read or write request to a device that is already open and turns the answer into
 * a result. Both functions build a single frame, exchange it over the context's HID interface with
 * their own timeout, and close the device on every path before returning, so each request needs a
 * fresh open. The context's codec converts between UTF-8 and the wire encoding in both directions.
 */
#include "info/device_text.h"

#include <algorithm>
#include <optional>

#include "device/command_codes.h"
#include "device/command_frame.h"
#include "device/device_table.h"

namespace pellar {

WriteTextResult WriteDeviceText(DeviceContext& context, DeviceHandle device, std::string_view text,
                                std::uint16_t command) {
  // Encoding comes first so that both refusals happen before anything is sent; an unencodable text
  // is reported even if it would also be too long.
  std::optional<std::string> bytes = context.codec.Encode(text);
  WriteTextResult result = WriteTextResult::kFailed;
  if (!bytes) {
    result = WriteTextResult::kUnencodable;
  } else if (bytes->size() > kPayloadCapacity) {
    result = WriteTextResult::kTooLong;
  } else {
    CommandFrame request = BuildFrame(command, kFlagComplete, 0, reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                      bytes->size());
    CommandFrame answer;
    bool answered = ExchangeFrame(context.hid, context.clock, device, request, answer, kFrameSize, kWriteTextTimeoutMs);
    // The echoed command is not compared: devices answer writes under other codes.
    if (answered && answer.status() == 0) result = WriteTextResult::kWritten;
  }
  CloseDevice(context.hid, device);
  return result;
}

TextAnswer ReadDeviceAnswer(DeviceContext& context, DeviceHandle device, std::uint16_t command) {
  CommandFrame request = BuildFrame(command, kFlagComplete, 0, nullptr, 0);
  CommandFrame answer;
  bool answered = ExchangeFrame(context.hid, context.clock, device, request, answer, kFrameSize, kReadTextTimeoutMs);
  CloseDevice(context.hid, device);
  TextAnswer result;
  // No answer: kind stays kSilent and the text stays empty.
  if (!answered) return result;
  // The status is judged before the echoed command, so a refusal under another code still counts
  // as kRefused.
  if (answer.status() != 0) {
    result.kind = TextAnswer::Kind::kRefused;
    result.status = answer.status();
    return result;
  }
  if (answer.command() != command) {
    result.kind = TextAnswer::Kind::kMalformed;
    return result;
  }
  result.kind = TextAnswer::Kind::kText;

  const auto* payload = reinterpret_cast<const char*>(answer.payload());
  // Looks for a zero byte only within the payload's capacity; with none, the whole capacity is
  // decoded.
  std::size_t count = std::find(payload, payload + kPayloadCapacity, '\0') - payload;
  std::string text = context.codec.Decode(std::string_view(payload, count));
  // The stated length counts characters of the decoded text; 0 means "up to the zero byte".
  std::size_t stated = answer.length();
  // Example: decoded "ABCDEF" with stated length 4 becomes "ABCD"; a stated length of 6 or more
  // keeps all of it.
  if (stated != 0 && Utf16Length(text) > stated) text = Utf16Prefix(text, stated);
  result.text = std::move(text);
  return result;
}

std::string ReadDeviceText(DeviceContext& context, DeviceHandle device, std::uint16_t command) {
  // Drops the kind, so a refusal, silence and a malformed answer all come back as an empty text.
  return ReadDeviceAnswer(context, device, command).text;
}

}  // namespace pellar
