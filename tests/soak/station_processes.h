#pragma once

// What the soak tests share: stations run as real `pellar-cli` processes, killed at will, and what
// their traces say reached each device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "device/command_codes.h"
#include "store/unit_store.h"

extern char** environ;

namespace pellar::testing {

// The seed of a randomised test: PELLAR_SOAK_SEED repeats a run, otherwise a fresh one.
inline unsigned SoakSeed() {
  if (const char* given = std::getenv("PELLAR_SOAK_SEED"))
    return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  return std::random_device{}();
}

// Starts pellar-cli with these arguments (the program's path first), standard output to
// `output` (or nowhere), standard error nowhere.
inline pid_t SpawnCli(std::vector<std::string> arguments, const std::string& output = "/dev/null") {
  arguments.insert(arguments.begin(), PELLAR_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  EXPECT_EQ(posix_spawn(&child, PELLAR_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// The exit status of a child, or -signal when a signal ended it.
inline int WaitForChild(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

inline std::string HexToBytes(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// One request a station's unit sent to its device, as its trace shows it.
struct TracedWrite {
  std::string device;  // the unit's HID path
  std::uint16_t command = 0;
  std::string payload;  // the request's payload, up to its last non-zero byte
};

// Every request of a station's units in one trace. A line torn by a kill is the trace's last and
// is left out.
inline std::vector<TracedWrite> TracedWrites(const std::string& trace_path) {
  std::vector<TracedWrite> writes;
  std::ifstream trace(trace_path);
  for (std::string text; std::getline(trace, text);) {
    const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_object() || line.value("op", "") != "write" || !line.contains("device")) continue;
    const std::string frame = HexToBytes(line.value("data", ""));
    TracedWrite write{line["device"].get<std::string>(), 0, {}};
    if (frame.size() >= 5)
      write.command = static_cast<std::uint8_t>(frame[3]) | static_cast<std::uint8_t>(frame[4]) << 8;
    if (frame.size() > 14) write.payload = frame.substr(14);
    writes.push_back(std::move(write));
  }
  return writes;
}

// The identity field a write command sets, or nullptr for any other request.
inline const char* IdentityFieldWritten(std::uint16_t command) {
  switch (command) {
    case CMD_WRITE_SN: return "SN";
    case CMD_WRITE_CMEI: return "CMEI";
    case CMD_WRITE_APPKEY: return "AppKey";
    default: return nullptr;
  }
}

// Nothing claimed or reserved is left once every station has ended, and every value is free,
// bound or void.
inline void ExpectEverySourceAddsUp(UnitStore& store) {
  std::string error;
  std::optional<std::vector<SourceStatus>> status = store.Status(std::nullopt, &error);
  ASSERT_TRUE(status) << error;
  for (const SourceStatus& source : *status) {
    EXPECT_EQ(source.claimed + source.reserved, 0)
        << source.kind << " " << source.name << " still has " << source.claimed << " claimed and " << source.reserved
        << " reserved values though every station has ended";
    EXPECT_EQ(source.free + source.bound + source.void_count, source.total)
        << source.kind << " " << source.name << ": free " << source.free << " + bound " << source.bound << " + void "
        << source.void_count << " is not its total " << source.total;
  }
}

}  // namespace pellar::testing
