/*
 * Checks a packet file's bytes against the layout and reports the first problem found, with a
 * detail a person can read. InspectPacket checks the length and the magic itself, then lets
 * WalkRecords follow the chain from byte 8, each record's length leading to the next. The walk
 * writes the records it accepted and any problem into the same PacketInspection. The header's
 * record count is compared only afterwards, which can turn a stopped walk into leftover bytes or a
 * clean walk into a count mismatch.
 */
#include "packer/packet_inspection.h"

#include <cstdio>
#include <optional>

namespace pellar {
namespace {

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  // The width pads with zeros: Hex(0x3112, 4) gives "0x3112", Hex(0x5A5A, 8) gives "0x00005A5A";
  // sixteen chars hold "0x", eight digits and the terminator.
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string RecordName(std::size_t index, std::size_t position) {
  return "record " + std::to_string(index + 1) + " at byte " + std::to_string(position);
}

std::string Records(std::size_t count) { return std::to_string(count) + (count == 1 ? " record" : " records"); }

// Walks the chain of records from behind the header to the end of the file, stopping at the first
// one that does not fit the layout. Returns the index of the record that stopped it, if any.
std::optional<std::size_t> WalkRecords(std::span<const std::uint8_t> bytes, PacketInspection& result) {
  std::size_t position = kPacketHeaderSize;
  std::optional<std::size_t> previous_kind;
  auto stop = [&](PacketProblem problem, std::string detail) {
    result.problem = problem;
    result.detail = std::move(detail);
    // The number of records accepted so far is also the index of the record that stopped the walk.
    return std::optional<std::size_t>(result.records.size());
  };
  while (position < bytes.size()) {
    std::string name = RecordName(result.records.size(), position);
    std::size_t left = bytes.size() - position;
    if (left < kPacketRecordSize)
      return stop(PacketProblem::kTooShort, name + " is cut off: " + std::to_string(left) + " of 10 bytes");
    PacketRecord record = LoadRecord(bytes.data() + position);
    std::optional<ComponentKind> kind = KindOfType(record.type);
    if (!kind)
      return stop(PacketProblem::kUnknownType,
                  name + " has type code " + Hex(record.type, 4) + ", which no kind carries");
    name += " (" + std::string(KindInfo(*kind).name) + ")";
    // Each kind must stand strictly later in file order than the one before, so a repeated kind
    // stops the walk here too.
    if (previous_kind && KindIndex(*kind) <= *previous_kind)
      return stop(PacketProblem::kOutOfOrder,
                  name + " stands behind " + std::string(kComponentKinds[*previous_kind].name));
    std::size_t data_at = position + kPacketRecordSize;
    // The same rule the packing follows: a first record at byte 8 must give 18, a later one at
    // byte 118 must give 118.
    std::size_t expected = result.records.empty() ? data_at : position;
    if (record.offset != expected)
      return stop(PacketProblem::kWrongOffset,
                  name + " gives offset " + std::to_string(record.offset) + ", expected " + std::to_string(expected));
    // Compared against the bytes left after the record, so a huge length cannot overflow a sum;
    // data_at never passes the end, since at least 10 bytes were left.
    if (record.length > bytes.size() - data_at)
      return stop(PacketProblem::kLengthPastEnd, name + " claims " + std::to_string(record.length) +
                                                     " bytes from byte " + std::to_string(data_at) +
                                                     ", the file ends at byte " + std::to_string(bytes.size()));
    result.records.push_back(record);
    previous_kind = KindIndex(*kind);
    // A record at byte 8 with length 100 puts the next at byte 118.
    position = data_at + record.length;
  }
  // Nothing means the chain ended exactly at the last byte.
  return std::nullopt;
}

// Where the first `count` records end.
std::size_t EndOfRecords(const std::vector<PacketRecord>& records, std::size_t count) {
  std::size_t end = kPacketHeaderSize;
  for (std::size_t i = 0; i < count && i < records.size(); ++i) end += kPacketRecordSize + records[i].length;
  return end;
}

}  // namespace

std::string_view ProblemName(PacketProblem problem) {
  switch (problem) {
    case PacketProblem::kNone: return "well-formed";
    case PacketProblem::kTooShort: return "too short";
    case PacketProblem::kBadMagic: return "bad magic";
    case PacketProblem::kRecordCountMismatch: return "record count mismatch";
    case PacketProblem::kLengthPastEnd: return "length past the end";
    case PacketProblem::kBytesLeftOver: return "bytes left over";
    case PacketProblem::kUnknownType: return "unknown type code";
    case PacketProblem::kWrongOffset: return "wrong offset";
    case PacketProblem::kOutOfOrder: return "records out of order";
  }
  return "unknown problem";
}

PacketInspection InspectPacket(std::span<const std::uint8_t> bytes) {
  PacketInspection result;
  if (bytes.size() < kPacketHeaderSize) {
    result.problem = PacketProblem::kTooShort;
    result.detail = std::to_string(bytes.size()) + " bytes, a header alone takes 8";
    return result;
  }
  result.header = LoadHeader(bytes.data());
  if (result.header.magic != kPacketMagic) {
    result.problem = PacketProblem::kBadMagic;
    result.detail = "magic " + Hex(result.header.magic, 8) + ", expected " + Hex(kPacketMagic, 8);
    return result;
  }
  std::size_t declared = result.header.recordCount;
  std::optional<std::size_t> stopped_at = WalkRecords(bytes, result);
  // If the header declares 2 and the walk accepted 2 before stopping at a third, the walk's
  // problem gives way to leftover bytes. A walk that stopped short of the declared count keeps its
  // own problem.
  if (stopped_at && *stopped_at >= declared && declared > 0) {
    // The declared records are sound; what follows them is not a record.
    std::size_t end = EndOfRecords(result.records, declared);
    // The walk may have accepted more than declared: with 1 declared and 3 accepted, only the
    // first is kept and the leftover counted from its end.
    result.records.resize(declared);
    result.problem = PacketProblem::kBytesLeftOver;
    result.detail = "the header declares " + Records(declared) + ", which end at byte " + std::to_string(end) + "; " +
                    std::to_string(bytes.size() - end) + " more bytes follow";
  } else if (!stopped_at && result.records.empty()) {
    result.problem = PacketProblem::kTooShort;
    result.detail = "the file holds no record";
  } else if (!stopped_at && result.records.size() != declared) {
    result.problem = PacketProblem::kRecordCountMismatch;
    result.detail = "the header declares " + Records(declared) + ", the file holds " +
                    std::to_string(result.records.size());
  }
  return result;
}

}  // namespace pellar
