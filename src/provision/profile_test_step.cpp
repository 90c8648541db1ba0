/*
 * Reads a profile's [test] table into a TestStepSpec. ReadTestStep refuses unknown keys and
 * requires "command". ReadCommand then resolves the command's first item to an absolute program
 * path, reads that file within kProgramLimit, checks that it may be executed and records its
 * SHA-256. "timeout" and "parallel" follow as bounded whole numbers. The first refusal stops the
 * read with the line in *error and leaves *test untouched.
 */
#include "provision/profile_test_step.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "base/regular_file.h"
#include "base/sha256_hex.h"

namespace pellar {
namespace {

// Seconds, stored in timeout_s; both limits are inclusive.
constexpr int kTimeoutMost = 3600;
constexpr int kParallelMost = 256;
// A test program is a script or a small binary; a larger file is no test program.
constexpr std::size_t kProgramLimit = std::size_t{256} * 1024 * 1024;

// The test runs in the profile's folder: its program's path must not depend on where that is.
std::string Absolute(const std::string& path) {
  // On failure the path is kept as given; otherwise "." and ".." parts are folded, so
  // "/srv/p/./bin/../check" becomes "/srv/p/check".
  std::error_code error;
  const std::filesystem::path whole = std::filesystem::absolute(path, error);
  return error ? path : whole.lexically_normal().string();
}

bool Fail(const toml::node* node, const std::string& what, std::string* error) {
  *error = "line " + std::to_string(node != nullptr ? node->source().begin.line : 1) + ": " + what;
  return false;
}

// A program named with a "/" or found in the profile's folder is the folder's; a bare name
// otherwise is looked for on PATH, as a shell would.
std::string ResolveProgram(const std::string& program, const std::string& folder) {
  if (program.front() == '/') return program;
  std::string local = folder + program;
  // A name with a "/", such as "bin/check", is always taken relative to the folder, even when
  // missing there; a bare name is taken from the folder only when a file by that name exists
  // there.
  if (program.find('/') != std::string::npos || access(local.c_str(), F_OK) == 0) return local;
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  // Walks PATH's colon-separated entries. "<=" lets the loop reach an entry after a final colon,
  // and the end > start test skips empty entries. Example: "/usr/bin::/bin" tries "/usr/bin/check"
  // and then "/bin/check".
  for (std::size_t start = 0; start <= directories.size();) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    std::string candidate = directories.substr(start, end - start) + "/" + program;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // When PATH has no match, the folder's path is returned, so the read that follows reports the
  // file as missing there.
  return local;
}

bool ReadCommand(const toml::node* node, const std::string& folder, TestStepSpec* spec, std::string* error) {
  const toml::array* array = node != nullptr ? node->as_array() : nullptr;
  if (array == nullptr || array->empty())
    return Fail(node, "[test] \"command\" takes a list of texts, e.g. [\"./check-camera\", \"--quick\"]", error);
  for (const toml::node& item : *array) {
    // Only the first item, the program, must be non-empty; later arguments may be empty texts.
    if (!item.is_string() || (spec->command.empty() && (**item.as_string()).empty()))
      return Fail(&item, "[test] \"command\" takes a list of texts, e.g. [\"./check-camera\", \"--quick\"]", error);
    spec->command.push_back(**item.as_string());
  }
  spec->command.front() = Absolute(ResolveProgram(spec->command.front(), folder));
  const std::string& program = spec->command.front();
  // Reading before the execute check gives a missing, irregular or oversized file
  // FileReadProblem's message rather than a permission message.
  const FileRead read = ReadRegularFile(program, kProgramLimit);
  if (!read.ok())
    return Fail(node, "the test program \"" + program + "\" " + FileReadProblem(read, kProgramLimit), error);
  if (access(program.c_str(), X_OK) != 0)
    return Fail(node, "the test program \"" + program + "\" may not be run (chmod +x?)", error);
  // The digest covers the bytes read here, so it names the program as it was when the profile was
  // read.
  spec->sha256 = Sha256Hex(read.bytes);
  return true;
}

bool ReadWhole(const toml::table& table, const char* key, int most, int* out, std::string* error) {
  const toml::node* node = table.get(key);
  // An absent key keeps the spec's default.
  if (node == nullptr) return true;
  if (!node->is_integer() || **node->as_integer() < 1 || **node->as_integer() > most)
    return Fail(node, std::string("[test] \"") + key + "\" takes a whole number from 1 to " + std::to_string(most),
                error);
  *out = static_cast<int>(**node->as_integer());
  return true;
}

}  // namespace

bool ReadTestStep(const toml::node* node, const std::string& folder, std::optional<TestStepSpec>* test,
                  std::string* error) {
  if (node == nullptr) return true;
  const toml::table* table = node->as_table();
  if (table == nullptr) return Fail(node, "[test] is a table: command, timeout, parallel", error);
  static const std::set<std::string, std::less<>> kKeys = {"command", "timeout", "parallel"};
  for (auto&& [key, value] : *table)
    if (!kKeys.contains(key.str()))
      return Fail(&value, "[test] has no key \"" + std::string(key.str()) + "\" (command, timeout, parallel)", error);
  TestStepSpec spec;
  // The step's folder is made absolute; an empty folder means the current directory.
  spec.folder = Absolute(folder.empty() ? "." : folder);
  if (table->get("command") == nullptr) return Fail(node, "[test] names no \"command\"", error);
  if (!ReadCommand(table->get("command"), folder, &spec, error) ||
      !ReadWhole(*table, "timeout", kTimeoutMost, &spec.timeout_s, error) ||
      !ReadWhole(*table, "parallel", kParallelMost, &spec.parallel, error))
    return false;
  *test = std::move(spec);
  return true;
}

}  // namespace pellar
