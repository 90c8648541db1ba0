/*
 * Builds the Link a front runs on by stacking HID layers over one base: the hidapi backend with a
 * udev device system, or a simulated device that is both the HID and the device system. MakeLink
 * checks the encoding first. Assemble then adds a locking layer keyed to a scope: the simulated
 * file's resolved path, or empty on real hardware. With a trace file, it also adds tracing
 * wrappers around the locking layer and the base clock. MakeSimulatedLink skips options and trace
 * and adds a lock only when the configuration names a scope; the accessors hand out the outermost
 * layer present.
 */
#include "link/link_factory.h"

#include <filesystem>

#include "base/forwarding_clock.h"
#include "device/hidapi_backend.h"
#include "device/locking_hid.h"
#include "device/trace.h"
#include "sim/simulated_hid.h"

namespace pellar {
namespace {

// Two programs on one simulated file are on the same devices; the same path in another file is
// another device.
std::string SimulationScope(const std::string& file) {
  std::error_code error;
  // weakly_canonical resolves whatever part of the path exists, so a relative and an absolute path
  // to one file give one scope; when resolving fails, the path is used as written.
  std::filesystem::path absolute = std::filesystem::weakly_canonical(file, error);
  return "simulated " + (error ? file : absolute.string());
}

class AssembledLink final : public Link {
 public:
  AssembledLink(std::unique_ptr<Clock> clock, TextCodec codec)
      : base_clock_(std::move(clock)), codec_(std::move(codec)) {}

  bool Assemble(const LinkOptions& options, std::string* error) {
    if (!options.simulate_file.empty()) {
      std::optional<SimConfig> config = LoadSimConfig(options.simulate_file, error);
      if (!config) return false;
      // keep_history is switched off for a link a front runs; the other loaded settings are kept.
      config->keep_history = false;
      // The simulation runs on the base clock, not on the tracing wrapper made below.
      auto simulation = std::make_unique<SimulatedHid>(std::move(*config), *base_clock_);
      // simulation_ only views the object base_hid_ owns and stays valid while base_hid_ holds it.
      simulation_ = simulation.get();
      base_hid_ = std::move(simulation);
    } else {
      base_hid_ = MakeHidapiBackend();
      udev_system_ = MakeUdevSystem();
    }
    // Real hardware gets an empty scope, while a simulation gets one scope per resolved file.
    const std::string scope = simulation_ != nullptr ? SimulationScope(options.simulate_file) : std::string();
    locking_hid_ = MakeLockingHid(*base_hid_, scope);
    if (!options.trace_file.empty()) {
      trace_ = Trace::ToFile(options.trace_file, *base_clock_, error);
      // An unopenable trace file fails the whole assembly, with the error that Trace::ToFile
      // reported.
      if (trace_ == nullptr) return false;
      // Tracing wraps the locking layer, so the trace records each call before it reaches the
      // lock.
      traced_hid_ = MakeTracingHid(*locking_hid_, *trace_);
      traced_clock_ = MakeTracingClock(*base_clock_, *trace_);
    }
    return true;
  }

  void AssembleSimulated(SimConfig config) {
    const std::string scope = config.lock_scope;
    auto simulation = std::make_unique<SimulatedHid>(std::move(config), *base_clock_);
    simulation_ = simulation.get();
    base_hid_ = std::move(simulation);
    // An empty lock_scope leaves the simulation unlocked, and hid() then falls back to base_hid_.
    if (!scope.empty()) locking_hid_ = MakeLockingHid(*base_hid_, scope);
  }

  HidApi& hid() override {
    if (traced_hid_) return *traced_hid_;
    return locking_hid_ ? *locking_hid_ : *base_hid_;
  }
  Clock& clock() override { return traced_clock_ ? *traced_clock_ : *base_clock_; }
  const TextCodec& codec() const override { return codec_; }
  SimulatedHid* simulation() override { return simulation_; }
  // Each assembly path sets only one of simulation_ and udev_system_; the simulated path uses the
  // simulation as the device system.
  DeviceSystem& system() override {
    if (simulation_ != nullptr) return *simulation_;
    return *udev_system_;
  }

 private:
  // Declared in the order they depend on each other, so they are destroyed in reverse.
  std::unique_ptr<Clock> base_clock_;
  TextCodec codec_;
  std::unique_ptr<HidApi> base_hid_;
  SimulatedHid* simulation_ = nullptr;
  std::unique_ptr<DeviceSystem> udev_system_;
  std::unique_ptr<HidApi> locking_hid_;
  std::unique_ptr<Trace> trace_;
  std::unique_ptr<HidApi> traced_hid_;
  std::unique_ptr<Clock> traced_clock_;
};

// Lends the caller's clock to a link, which otherwise owns its clock.
class BorrowedClock final : public ForwardingClock {
 public:
  using ForwardingClock::ForwardingClock;
};

}  // namespace

std::unique_ptr<Link> MakeSimulatedLink(SimConfig config, Clock& clock) {
  // Wrapping the caller's clock in BorrowedClock lets the link hold it in the same owning pointer
  // as a clock of its own.
  auto link = std::make_unique<AssembledLink>(std::make_unique<BorrowedClock>(clock), TextCodec::Utf8());
  link->AssembleSimulated(std::move(config));
  return link;
}

std::unique_ptr<Link> MakeLink(const LinkOptions& options, std::unique_ptr<Clock> clock, std::string* error) {
  // The encoding is resolved before any device or file is touched, so an unknown name fails with
  // nothing opened.
  std::optional<TextCodec> codec = TextCodec::Make(options.encoding, error);
  if (!codec) return nullptr;
  auto link = std::make_unique<AssembledLink>(std::move(clock), std::move(*codec));
  if (!link->Assemble(options, error)) return nullptr;
  return link;
}

}  // namespace pellar
