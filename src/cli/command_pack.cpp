#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>

#include "cli/cli_app.h"
#include "packer/packet_packer.h"

namespace pellar::cli {
namespace {

struct PackOptions {
  ComponentPaths paths;
  std::string output = kDefaultPacketPath;
};

// The option of each kind, as the operator knows the kinds from the builder window's captions.
struct KindOption {
  ComponentKind kind;
  const char* name;
};

constexpr KindOption kKindOptions[] = {
    {ComponentKind::UVCCONFIG, "--uvcconfig"},
    {ComponentKind::UVCATTR, "--uvcattr"},
    {ComponentKind::HID_TEST, "--hid-test"},
    {ComponentKind::SENSOR_DIRVER, "--sensor-dirver"},
    {ComponentKind::SENSOR_SETTINGS, "--sensor-settings"},
    {ComponentKind::APP_INIT, "--app-init"},
    {ComponentKind::FAST_INIT, "--fast-init"},
    {ComponentKind::APP, "--app"},
};

// Why a file cannot be read as a component; empty when it can (it changed while it was read).
std::string ReadProblem(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "is not a regular file";
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return std::strerror(errno);
  ::close(descriptor);
  return {};
}

// Why the packet file cannot be written at `path`, as far as a look at it and its folder tells.
std::string WriteProblem(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return "is not a regular file";
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  if (::stat(folder.c_str(), &status) != 0) return std::strerror(errno);
  if (!S_ISDIR(status.st_mode)) return std::strerror(ENOTDIR);
  if (::access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
  return "cannot be written";
}

// The window's message says only that a file failed; of up to eight, say which one and why.
void NameTheFailedFile(PackOutcome outcome, const PackOptions& options, std::ostream& err) {
  if (outcome == PackOutcome::kWriteFailed) {
    err << "pellar-cli: -o " << options.output << ": " << WriteProblem(options.output) << '\n';
    return;
  }
  if (outcome != PackOutcome::kComponentUnusable) return;
  for (const KindOption& option : kKindOptions) {
    const std::string& path = options.paths[KindIndex(option.kind)];
    if (path.empty()) continue;
    const std::string problem = ReadProblem(path);
    if (problem.empty()) continue;
    err << "pellar-cli: " << option.name << ' ' << path << ": " << problem << '\n';
    return;
  }
  err << "pellar-cli: a component file changed while it was read\n";
}

}  // namespace

void AddPackCommand(CLI::App& app, CommandRegistry& commands) {
  CLI::App* pack = app.add_subcommand("pack", "Build a packet file from component files, one per kind (at least one)");
  auto options = std::make_shared<PackOptions>();
  for (const KindOption& option : kKindOptions) {
    std::string kind(KindInfo(option.kind).name);
    pack->add_option(option.name, options->paths[KindIndex(option.kind)], "The " + kind + " component file")
        ->type_name("FILE");
  }
  pack->add_option("-o", options->output,
                   "Where to write the packet file (default: packet.bin in the current directory)")
      ->type_name("FILE");
  commands.Add(pack, [options](CliEnvironment& environment) {
    PackOutcome outcome = OnPack(options->paths, environment.ui, options->output);
    NameTheFailedFile(outcome, *options, environment.err);
    return outcome == PackOutcome::kPacked ? kExitOk : kExitFailed;
  });
}

}  // namespace pellar::cli
