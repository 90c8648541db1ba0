/*
 * Connects simulated devices to a virtual clock through tracing wrappers and a recording operator,
 * then reads those records back for assertions. Members are built in declaration order: the clock,
 * the simulation, the trace, and the traced HID and clock wrapping them, with the context built
 * last from these. A bad configuration or encoding records a non-fatal gtest failure and goes on
 * with an empty configuration or UTF-8.
 */
#include <gtest/gtest.h>

#include "support/sim_bench.h"

namespace pellar::testing {
namespace {

SimConfig MustParse(const std::string& text) {
  std::string error;
  std::optional<SimConfig> config = ParseSimConfig(text, &error);
  if (!config) {
    // ADD_FAILURE marks the test failed but lets it go on, using a default SimConfig.
    ADD_FAILURE() << "bad simulated-device configuration: " << error;
    return {};
  }
  return *config;
}

TextCodec MustCodec(const std::string& encoding) {
  std::optional<TextCodec> codec = TextCodec::Make(encoding);
  if (!codec) {
    ADD_FAILURE() << "unknown encoding " << encoding;
    return TextCodec::Utf8();
  }
  return *codec;
}

}  // namespace

// The simulation gets the plain clock_, while the context gets the traced HID and traced clock, so
// only calls made through the context are traced.
SimBench::SimBench(const std::string& config_json, const std::string& encoding)
    : sim_(MustParse(config_json), clock_),
      trace_(Trace::InMemory(clock_)),
      hid_(MakeTracingHid(sim_, *trace_)),
      traced_clock_(MakeTracingClock(clock_, *trace_)),
      codec_(MustCodec(encoding)),
      context_{*hid_, *traced_clock_, ui_, codec_} {}

std::vector<std::string> SimBench::Waits() const {
  std::vector<std::string> waits;
  for (const auto& entry : trace()) {
    const std::string op = entry["op"];
    if (op == "sleep") {
      waits.push_back("sleep " + std::to_string(entry["ms"].get<int>()));
    } else if (op == "read") {
      // For example, a read of 1024 bytes with timeout 3000 that returned 0 becomes "read
      // 1024/3000 -> 0"; trace ops other than sleep and read are skipped.
      waits.push_back("read " + std::to_string(entry["size"].get<int>()) + "/" +
                      std::to_string(entry["timeout"].get<int>()) + " -> " +
                      std::to_string(entry["result"].get<int>()));
    }
  }
  return waits;
}

std::vector<std::string> SimBench::Ops() const {
  std::vector<std::string> ops;
  for (const auto& entry : trace()) ops.push_back(entry["op"]);
  return ops;
}

::testing::AssertionResult SimBench::LibraryReleased() const {
  int inits = 0, exits = 0, opens = 0, closes = 0;
  for (const SimCall& call : sim_.calls()) {
    if (call.op == "init") ++inits;
    if (call.op == "exit") ++exits;
    // Only opens with a positive result count, since a failed open needs no close.
    if ((call.op == "open" || call.op == "open_path") && call.result > 0) ++opens;
    if (call.op == "close") ++closes;
  }
  if (inits != exits || opens != closes || sim_.BadCloses() != 0 || sim_.OpenHandles() != 0) {
    // Reports every count, so the mismatched pair can be read off the failure message.
    return ::testing::AssertionFailure() << "init " << inits << ", exit " << exits << ", open " << opens << ", close "
                                         << closes << ", bad closes " << sim_.BadCloses() << ", handles still open "
                                         << sim_.OpenHandles();
  }
  return ::testing::AssertionSuccess();
}

std::string OneDevice(const std::string& rules_json, const std::string& fields_json) {
  // With the defaults, the device gets "fields":{} and "rules":[].
  return R"({"devices":[{"manufacturer":"Acme","product":"Cam","vid":"0x1234","pid":"0x5678",)"
         R"("fields":)" +
         fields_json + R"(,"rules":)" + rules_json + "}]}";
}

}  // namespace pellar::testing
