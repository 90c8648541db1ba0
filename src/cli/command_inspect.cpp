/*
 * Reads a packet file whole, up to the packing buffer's size, and hands the bytes to
 * InspectPacket. On success it prints a one-line summary and a table of the records, each with its
 * kind, type, offset and length. Otherwise it names the problem and its detail. No device is
 * touched.
 */
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "base/regular_file.h"
#include "cli/cli_app.h"
#include "cli/text_table.h"
#include "packer/packet_inspection.h"

namespace pellar::cli {
namespace {

std::string Hex16(std::uint16_t value) {
  char text[8];
  // "0x%04X" writes at most 6 characters plus the terminator for a 16-bit value, so 8 bytes are
  // enough. For example, 26 becomes "0x001A".
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

void PrintRecords(const PacketInspection& inspection, std::ostream& out) {
  std::vector<std::vector<std::string>> lines{{"kind", "type", "offset", "length"}};
  for (const PacketRecord& record : inspection.records) {
    // A type that maps to no known kind is shown as "?" instead of a name.
    std::optional<ComponentKind> kind = KindOfType(record.type);
    lines.push_back({std::string(kind ? KindInfo(*kind).name : "?"), Hex16(record.type), std::to_string(record.offset),
                     std::to_string(record.length)});
  }
  PrintAligned(lines, out);
}

int Inspect(const std::string& path, CliEnvironment& environment) {
  // No packet file is larger than the packing's buffer; a larger one is not read to the end.
  FileRead read = ReadRegularFile(path, kPacketCapacity);
  // Read failures, including a file larger than the limit, are described by FileReadProblem with
  // the same limit.
  if (!read.ok()) {
    environment.err << "pellar-cli: " << path << ": " << FileReadProblem(read, kPacketCapacity) << '\n';
    return kExitFailed;
  }
  // The file's chars are viewed as unsigned bytes without copying, so read must outlive the span.
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(read.bytes.data()), read.bytes.size());
  PacketInspection inspection = InspectPacket(bytes);
  if (!inspection.ok()) {
    environment.err << "pellar-cli: " << path << ": " << ProblemName(inspection.problem) << ": " << inspection.detail
                    << '\n';
    return kExitFailed;
  }
  environment.out << path << ": " << bytes.size() << " bytes, " << inspection.records.size()
                  << (inspection.records.size() == 1 ? " record\n" : " records\n");
  PrintRecords(inspection, environment.out);
  return kExitOk;
}

}  // namespace

void AddInspectCommand(CLI::App& app, CommandRegistry& commands) {
  CLI::App* inspect = app.add_subcommand("inspect",
                                         "Print the records of a packet file, or name what is wrong with it");
  auto path = std::make_shared<std::string>();
  inspect->add_option("file", *path, "The packet file")->required()->type_name("FILE");
  commands.Add(inspect, [path](CliEnvironment& environment) { return Inspect(*path, environment); });
}

}  // namespace pellar::cli
