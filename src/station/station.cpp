#include "station/station.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "base/descriptor_room.h"
#include "base/wait_cut.h"
#include "device/device_lock.h"
#include "record/record_file.h"
#include "station/label_queue.h"
#include "station/slot_table.h"
#include "station/station_tally.h"
#include "station/store_end_queue.h"
#include "station/unit_label.h"
#include "station/unit_run.h"
#include "station/unit_store_row.h"
#include "station/unit_view.h"
#include "station/unit_wording.h"

namespace pellar {
namespace {

// The state a unit's verdict shows as: a failure by departure shows as unplugged.
UnitState EndStateOf(const UnitRecord& record) {
  if (record.result == UnitResult::kPassed) return UnitState::kPassed;
  // A unit that ended held was never flashed: no reject, nothing done to it.
  if (record.result == UnitResult::kCancelled || record.result == UnitResult::kHeld) return UnitState::kCancelled;
  return record.unplugged ? UnitState::kUnplugged : UnitState::kFailed;
}

// Descriptors a station may hold without the table growing: a lock file and a device per unit,
// for 256 units and then some, besides the record, the store and the program's own.
constexpr int kDescriptorsRoom = 1024;
// Descriptors a station may hold at most: two per unit for some thousands of units. Nothing in
// the station waits with select(), so the limit may be lifted past 1,024.
constexpr int kDescriptorsAllowed = 16384;

// How long the watch waits for news of devices before it looks anyway.
constexpr int kWatchWaitMs = 500;
constexpr int kLookAnywayEvery = 10;
// How often a unit waiting for its test's turn looks whether it was stopped.
constexpr int kTestTurnLookMs = 100;

}  // namespace

// The engine's locks, in the only order in which one may be taken while another is held:
//   scan_mutex_ (one rescan at a time) -> start_mutex_ (one StartWhere at a time) -> mutex_ (the
//   slots, the tally, the run's state) -> observer_mutex_ (events reach the observer one at a time).
// mutex_ is never held while a unit's thread is joined, an event is told or a device or the store is
// spoken to: a unit's thread takes mutex_ for each change it reports (SlotReporter), so a join under
// it could wait for ever. observer_mutex_ is taken last and alone; an observer must not call back
// into the station from OnEvent.
// Threads: each unit runs on a thread of its own, kept in its slot; a unit that ended leaves its
// thread in the slot, or in graveyard_ once its slot is renewed or cleared. Rescan (the watch
// thread, or the caller's) joins the graveyard's threads and those of slots a scan let go, holding
// only scan_mutex_; End joins the watch thread, then every unit's thread.
class Station::Engine final {
 public:
  Engine(const StationParts& parts, std::shared_ptr<const LoadedUpdate> update, StationOptions options,
         StationObserver* observer)
      : parts_(parts), options_(std::move(options)), observer_(observer), slots_(options_.ports, std::move(update)) {}

  ~Engine() { End(); }

  bool Begin(std::string* error) {
    if (!options_.record_path.empty()) {
      record_ = std::make_unique<RecordFile>(options_.record_medium);
      if (!record_->Open(options_.record_path, error)) return false;
    }
    if (options_.store && !options_.store->BeginRun(options_.run, error)) {
      *error = "the unit store " + options_.store->Describe() + " cannot be used: " + *error;
      return false;
    }
    if (options_.store) gone_runs_ = options_.store->GoneRunsEnded();
    StartLabels();
    wall_offset_ms_ = WallClockMs() - parts_.clock.NowMs();
    RaiseDescriptorLimit(kDescriptorsAllowed);
    MakeRoomForDescriptors(kDescriptorsRoom);  // before units run: later growth waits for them
    parts_.hid.Init();                         // once for the station: units never set it up or shut it down
    begun_ = true;
    return true;
  }

  void TellGoneRuns() {
    std::vector<StationEvent> events;
    for (const GoneRun& run : gone_runs_) events.push_back({StationEvent::Kind::kWarning, {}, GoneRunText(run)});
    Tell(events);
  }

  void Rescan() {
    std::lock_guard scanning(scan_mutex_);
    std::vector<UnitDevice> found = ListMatching();
    std::vector<std::thread> finished;
    std::vector<StationEvent> events;
    {
      std::lock_guard lock(mutex_);
      slots_.Scan(found, events, finished);
      for (std::thread& thread : graveyard_) finished.push_back(std::move(thread));
      graveyard_.clear();
    }
    // A slot that never ran has no thread; an ended one still holds its stack until joined.
    for (std::thread& thread : finished)
      if (thread.joinable()) thread.join();
    idle_.notify_all();  // a busy unit whose device left waits no more
    Tell(events);
    if (auto_start_) StartIdle();
  }

  int StartIdle() {
    return StartWhere([](const Slot& slot) { return slot.unit.state == UnitState::kIdle && slot.unit.attached; });
  }

  int RetryFailed() {
    return StartWhere(
        [](const Slot& slot) {
          const UnitState state = slot.unit.state;
          return (state == UnitState::kFailed || state == UnitState::kCancelled) && slot.unit.attached;
        },
        /*renew=*/true);
  }

  bool Clear(const std::string& key) {
    std::lock_guard lock(mutex_);
    Slot* slot = slots_.Find(key);
    return slot != nullptr && slots_.Clear(*slot, graveyard_);
  }

  int ClearEnded() {
    std::lock_guard lock(mutex_);
    int cleared = 0;
    for (Slot& slot : slots_.slots())
      if (slots_.Clear(slot, graveyard_)) ++cleared;
    return cleared;
  }

  void ResetCounters() {
    std::lock_guard lock(mutex_);
    tally_.Reset(parts_.clock.NowMs());
    label_fates_.clear();
  }

  bool ChangeUpdate(std::shared_ptr<const LoadedUpdate> update) {
    std::lock_guard lock(mutex_);
    if (running_ > 0) return false;
    slots_.SetUpdate(std::move(update));
    return true;
  }

  void Watch() {
    std::lock_guard lock(mutex_);
    if (watcher_.joinable() || ending_) return;
    parts_.clock.ThreadJoins();
    watcher_ = std::thread([this] { WatchLoop(); });
  }

  void SetAutoStart(bool on) {
    auto_start_ = on;
    if (on) StartIdle();
  }
  bool AutoStart() const { return auto_start_; }

  // A unit stopped once ends as the protocol says (its status asked, its device closed), which may
  // take a silent device's every repeat; stopped again, its waits end now. Only the operator cuts:
  // the end of the station stops once.
  void Stop(bool may_cut = true) {
    auto_start_ = false;
    {
      std::lock_guard lock(mutex_);
      ++stops_;
      if (ending_ && may_cut && labels_) labels_->Cancel();
      for (Slot& slot : slots_.slots()) {
        // It never began: nothing to cut short, nothing to record.
        if (slot.unit.state == UnitState::kBusy) {
          slot.unit.state = UnitState::kIdle;
          slot.unit.holder.clear();
        }
        if (slot.unit.state != UnitState::kRunning) continue;
        if (!slot.stop) {
          slot.stop = true;
          slot.unit.stopping = true;
        } else if (may_cut) {
          slot.cut.Cut();
          slot.unit.cut_off = true;
        }
      }
    }
    idle_.notify_all();
  }

  void WaitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return Idle(); });
  }

  bool WaitUntilIdleFor(int timeout_ms) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return Idle(); });
  }

  void End() {
    {
      std::lock_guard lock(mutex_);
      if (ending_) return;
      ending_ = true;
    }
    watch_cut_.Cut();  // the watch's wait ends now, not at its next look
    Stop(false);
    if (watcher_.joinable()) watcher_.join();
    WaitUntilIdle();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      for (Slot& slot : slots_.slots()) threads.push_back(std::move(slot.thread));
      for (std::thread& thread : graveyard_) threads.push_back(std::move(thread));
      graveyard_.clear();
    }
    for (std::thread& thread : threads)
      if (thread.joinable()) thread.join();
    if (labels_) labels_->Drain(options_.label_drain_ms);
    if (record_) {
      std::vector<std::string> news;
      record_->Retry(&news);  // one last try for the kept lines
      TellRecordNews(news);
      std::lock_guard lock(mutex_);
      unwritten_ = record_->TakeKept();
    }
    if (begun_) parts_.hid.Exit();
    if (begun_ && options_.store) {
      std::string error;
      EndKeptUnitEnds();
      if (!options_.store->EndRun(&error)) Tell({StationEvent::Kind::kWarning, {}, "the unit store: " + error});
    }
  }

  std::vector<UnitSnapshot> Snapshot() const {
    std::lock_guard lock(mutex_);
    const double now_ms = parts_.clock.NowMs();
    std::vector<UnitSnapshot> units;
    units.reserve(slots_.slots().size());
    for (const Slot& slot : slots_.slots())
      if (!slot.orphan) units.push_back(ViewAt(slot.unit, now_ms));
    return units;
  }

  StationCounters Counters() const {
    std::lock_guard lock(mutex_);
    StationCounters counters = tally_.Counters(parts_.clock.NowMs());
    counters.running = running_;
    for (const auto& [unit, printed] : label_fates_) ++(printed ? counters.labels_printed : counters.labels_unprinted);
    if (!held_.empty()) counters.hold_reason = HeldText();
    else if (options_.store_file) counters.hold_reason = options_.store_file->Problem();
    for (const Slot& slot : slots_.slots()) {
      if (slot.unit.attached) ++counters.attached;
      if (slot.unit.attached && slot.unit.state == UnitState::kIdle) ++counters.idle;
      if (!slot.orphan && slot.unit.state == UnitState::kBusy) ++counters.busy;
    }
    return counters;
  }

  std::string RecordProblem() const {
    const std::string problem = record_ ? record_->Problem() : std::string();
    return problem.empty() ? problem : problem + ", and no unit starts until it can be written";
  }
  std::vector<std::string> UnwrittenLines() const {
    std::lock_guard lock(mutex_);
    return unwritten_;
  }

  std::shared_ptr<const LoadedUpdate> update() const {
    std::lock_guard lock(mutex_);
    return slots_.update();
  }
  const StationOptions& options() const { return options_; }

 private:
  class SlotReporter;

  // Under the lock: no unit runs, and none waits for its device to be free.
  bool Idle() const {
    return running_ == 0 && std::none_of(slots_.slots().begin(), slots_.slots().end(),
                                         [](const Slot& slot) { return slot.unit.state == UnitState::kBusy; });
  }

  // Under the lock: "2 units wait, not flashed: pool "cmei" is exhausted: …" (one held unit's reason).
  std::string HeldText() const {
    const std::size_t count = held_.size();
    return (count == 1 ? std::string("1 unit waits") : std::to_string(count) + " units wait") +
           ", not flashed: " + held_.rbegin()->second;
  }

  // Under the lock: whether the unit of that id is still in its slot with its device attached, in
  // a slot other than `asking`'s (a unit started again in its own slot asks for its own rework).
  bool StillAttached(const std::string& unit_id, const Slot& asking) const {
    return std::any_of(slots_.slots().begin(), slots_.slots().end(), [&](const Slot& slot) {
      return &slot != &asking && !slot.orphan && slot.unit.id == unit_id && slot.unit.attached;
    });
  }

  // Under the lock: whether units may start now.
  bool MayStart() const { return !ending_ && begun_ && (!record_ || record_->Problem().empty()); }

  // Every attached device of the station's pairs in its ports. One enumeration of every device
  // when several pairs are matched, of the pair's alone otherwise.
  std::vector<UnitDevice> ListMatching() {
    std::vector<UnitDevice> found;
    const std::vector<DevicePair>& matches = options_.matches;
    const DevicePair asked = matches.size() == 1 ? matches.front() : DevicePair{};
    HidDeviceInfo* devices = parts_.hid.Enumerate(asked.vendor_id, asked.product_id);
    for (HidDeviceInfo* entry = devices; entry != nullptr; entry = entry->next) {
      const DevicePair pair{entry->vendor_id, entry->product_id};
      if (std::find(matches.begin(), matches.end(), pair) == matches.end()) continue;
      std::string port = parts_.system.PortOf(entry->path);
      if (port.empty()) port = entry->path;
      if (!slots_.Admits(port)) continue;
      found.push_back({entry->path, port, pair, entry->manufacturer, entry->product});
    }
    parts_.hid.FreeEnumeration(devices);
    return found;
  }

  // Starts the slot's unit, whose thread the caller has joined to the clock already; false when
  // its device is busy and no thread started (the caller then takes it off the clock).
  bool StartUnit(Slot& slot, std::vector<StationEvent>& events);
  void MarkBusy(Slot& slot, const DeviceRefusal& refusal, std::vector<StationEvent>& events);

  // Starts a unit in every slot `chosen` picks (a new unit in it first when `renew`), while units
  // may start; what that tells goes out once every unit started. The number started. The lock is
  // let go between units, so that the first units of 256 run while the last are still started.
  // One caller at a time: a picked slot then runs no unit until its turn, so it cannot become an
  // orphan and be removed meanwhile (no other slot is ever removed); it is asked again under the
  // lock, since a unit may have left or the record failed since. Every picked unit joins the clock
  // first: on virtual time the first units wait for the last, all starting at one moment.
  int StartWhere(const std::function<bool(const Slot&)>& chosen, bool renew = false) {
    std::vector<StationEvent> events;
    int started = 0;
    {
      std::lock_guard starting(start_mutex_);
      std::vector<Slot*> picked;
      std::uint64_t stops = 0;
      {
        std::lock_guard lock(mutex_);
        if (!MayStart()) return 0;
        stops = stops_;
        for (Slot& slot : slots_.slots())
          if (chosen(slot)) picked.push_back(&slot);
      }
      for (std::size_t i = 0; i < picked.size(); ++i) parts_.clock.ThreadJoins();
      std::size_t threads = 0;
      for (Slot* slot : picked) {
        std::lock_guard lock(mutex_);
        if (!MayStart() || stops_ != stops) break;  // a stop meanwhile holds for the rest too
        if (!chosen(*slot)) continue;
        if (renew) slots_.Renew(*slot, graveyard_);
        if (StartUnit(*slot, events)) ++threads;
        ++started;
      }
      for (std::size_t i = threads; i < picked.size(); ++i) parts_.clock.ThreadLeaves();
    }
    Tell(events);
    return started;
  }

  // Busy units whose device another program had, tried again: each starts once it is free.
  void RetryBusy() {
    StartWhere(
        [](const Slot& slot) { return !slot.orphan && slot.unit.state == UnitState::kBusy && slot.unit.attached; });
  }
  void FinishUnit(Slot& slot, const UnitRecord& record);
  void StartLabels();
  void PrintLabel(Slot& slot, const UnitRecord& record, bool durable);
  void LabelPrinted(const LabelJob& job, const LabelPrintRow& print, const std::string& warning);

  void WatchLoop() {
    const WaitCutScope cut_scope(watch_cut_);
    for (int quiet = 0;; ++quiet) {
      {
        std::lock_guard lock(mutex_);
        if (ending_) break;
      }
      RetryRecord();
      RetryBusy();
      // The end of the station cuts this wait, so that `--once` ends as soon as its last unit does.
      const bool changed = parts_.system.WaitForChange(kWatchWaitMs) && !WaitsCut();
      if (changed || quiet >= kLookAnywayEvery) {
        Rescan();
        quiet = 0;
      }
    }
    parts_.clock.ThreadLeaves();
  }

  // The record's lines kept while it could not be written, tried again; once it takes them, the
  // station starts units again by itself.
  void RetryRecord() {
    if (!record_ || record_->Problem().empty()) return;
    std::vector<std::string> news;
    const bool written = record_->Retry(&news).kept == 0;
    TellRecordNews(news);
    if (written && auto_start_) StartIdle();
  }

  void TellStoreTookKept(int count) {
    Tell({StationEvent::Kind::kWarning,
          {},
          "the unit store takes unit ends again: " + std::to_string(count) +
              (count == 1 ? " kept end was stored" : " kept ends were stored")});
  }

  // One last try before the run ends, which would take a unit still kept for interrupted.
  void EndKeptUnitEnds() {
    std::string error;
    int stored_earlier = 0;
    if (store_ends_.Retry(&error, &stored_earlier) == 0) {
      if (stored_earlier > 0) TellStoreTookKept(stored_earlier);
      return;
    }
    std::string units;
    for (const std::string& unit : store_ends_.KeptUnits()) units += (units.empty() ? "" : ", ") + unit;
    Tell({StationEvent::Kind::kWarning,
          {},
          "the unit store never took the end of " + units + " (" + error + "): the store shows them interrupted" +
              (record_ ? "; the record \"" + options_.record_path + "\" has their results" : std::string())});
  }

  void TellRecordNews(const std::vector<std::string>& news, const UnitSnapshot& unit = {}) {
    std::vector<StationEvent> events;
    events.reserve(news.size());
    for (const std::string& text : news) events.push_back({StationEvent::Kind::kRecord, unit, text});
    Tell(events);
  }

  void Tell(const std::vector<StationEvent>& events) {
    if (observer_ == nullptr) return;
    std::lock_guard telling(observer_mutex_);
    for (const StationEvent& event : events) observer_->OnEvent(event);
  }
  void Tell(const StationEvent& event) { Tell(std::vector<StationEvent>{event}); }

  StationParts parts_;
  StationOptions options_;
  StationObserver* observer_;
  std::unique_ptr<RecordFile> record_;
  std::vector<std::string> unwritten_;  // after End
  StoreEndQueue store_ends_{options_};
  std::vector<GoneRun> gone_runs_;  // what Begin found in the store
  double wall_offset_ms_ = 0;
  bool begun_ = false;

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  SlotTable slots_;
  std::vector<std::thread> graveyard_;  // threads of units replaced or cleared, ended, to be joined
  StationTally tally_;
  int running_ = 0;
  int testing_ = 0;                              // units whose test runs now
  std::condition_variable test_turn_;            // a test ended: a waiting unit may begin its own
  std::uint64_t stops_ = 0;                      // stops so far: units being started when one comes are not started
  std::map<std::string, ReworkHolder> reworks_;  // by the bound unit: the last unit given it again
  std::map<const Slot*, std::string> held_;      // running units that wait for values, and why
  std::map<std::string, bool> label_fates_;      // by unit: whether its label printed at last
  std::unique_ptr<LabelQueue> labels_;           // with a plan that prints labels, from Begin
  bool ending_ = false;
  std::atomic<bool> auto_start_{false};

  std::thread watcher_;
  WaitCut watch_cut_;
  std::mutex scan_mutex_;
  std::mutex start_mutex_;  // taken before mutex_, never after it
  std::mutex observer_mutex_;
};

// A unit's line to its slot.
class Station::Engine::SlotReporter final : public UnitReporter {
 public:
  SlotReporter(Engine& engine, Slot& slot) : engine_(engine), slot_(slot) {}
  void Change(const std::function<void(UnitSnapshot&)>& change, std::optional<StationEvent::Kind> event,
              const std::string& text) override {
    UnitSnapshot copy;
    {
      std::lock_guard lock(engine_.mutex_);
      change(slot_.unit);
      if (event) copy = slot_.unit;
    }
    if (event) engine_.Tell(StationEvent{*event, copy, text});
  }
  bool Stopped() const override { return slot_.stop; }
  bool Departed() const override {
    std::lock_guard lock(engine_.mutex_);
    return slot_.departed;
  }
  void ExpectRestart(bool on) override {
    std::lock_guard lock(engine_.mutex_);
    slot_.restarting = on;
  }
  void Moved(const std::string& path) override {
    std::lock_guard lock(engine_.mutex_);
    slot_.device.path = path;
    slot_.unit.path = path;
    slot_.unit.attached = true;
    slot_.departed = false;
  }
  void Held(const std::string& reason) override {
    std::lock_guard lock(engine_.mutex_);
    if (reason.empty()) engine_.held_.erase(&slot_);
    else engine_.held_[&slot_] = reason;
  }
  bool HeldInVain() const override {
    std::lock_guard lock(engine_.mutex_);
    return engine_.options_.end_held_when_alone && engine_.running_ == static_cast<int>(engine_.held_.size());
  }
  // A rework stays with its device for as long as that device stays in its port, ended or not: a
  // second device carrying the same SN meanwhile is another physical device, however quickly the
  // first one's rework went. Once the first device has left, the SN may come back on any port.
  std::optional<ReworkHolder> GrantRework(const std::string& bound_unit) override {
    std::lock_guard lock(engine_.mutex_);
    auto held = engine_.reworks_.find(bound_unit);
    if (held != engine_.reworks_.end() && engine_.StillAttached(held->second.unit_id, slot_)) return held->second;
    engine_.reworks_[bound_unit] = ReworkHolder{slot_.unit.id, slot_.device.port};
    return std::nullopt;
  }
  // Waits on the engine's lock only between looks: no other unit waits for a test to end.
  bool TakeTestTurn(int parallel) override {
    std::unique_lock lock(engine_.mutex_);
    while (engine_.testing_ >= parallel) {
      if (slot_.stop) return false;
      engine_.test_turn_.wait_for(lock, std::chrono::milliseconds(kTestTurnLookMs));
    }
    ++engine_.testing_;
    return true;
  }
  void EndTestTurn() override {
    {
      std::lock_guard lock(engine_.mutex_);
      --engine_.testing_;
    }
    engine_.test_turn_.notify_one();
  }
  ~SlotReporter() override {
    std::lock_guard lock(engine_.mutex_);
    engine_.held_.erase(&slot_);
  }

 private:
  Engine& engine_;
  Slot& slot_;
};

// A unit holds its device for this program from its start to its end, across every open and close
// of its reads, update and provisioning: no other program can slip in between them.
bool Station::Engine::StartUnit(Slot& slot, std::vector<StationEvent>& events) {
  const std::string path = slot.device.path;
  if (std::optional<DeviceRefusal> refusal = parts_.hid.Hold(path)) {
    MarkBusy(slot, *refusal, events);
    return false;
  }
  slot.unit.holder.clear();
  const double now_ms = parts_.clock.NowMs();
  slot.unit.state = UnitState::kRunning;
  slot.unit.activity = UnitActivity::kSending;
  slot.unit.times.started_ms = now_ms;
  slot.unit.times.moved_ms = now_ms;
  slot.stop = false;
  slot.cut.Reset();
  slot.unit.stopping = false;
  slot.unit.cut_off = false;
  ++running_;
  tally_.Started(slot.device.device_unit, now_ms);
  if (slot.thread.joinable()) graveyard_.push_back(std::move(slot.thread));
  slot.thread = std::thread([this, &slot, path, update = slots_.update()] {
    const WaitCutScope cut_scope(slot.cut);
    SlotReporter reporter(*this, slot);
    reporter.Change([](UnitSnapshot&) {}, StationEvent::Kind::kStarted, "");
    UnitRecord record = RunUnit(parts_, *update, options_, record_.get(), slot.device, reporter, wall_offset_ms_);
    parts_.hid.Release(path);
    FinishUnit(slot, record);
    parts_.clock.ThreadLeaves();
  });
  return true;
}

void Station::Engine::MarkBusy(Slot& slot, const DeviceRefusal& refusal, std::vector<StationEvent>& events) {
  const bool news = slot.unit.state != UnitState::kBusy || slot.unit.holder != refusal.holder;
  slot.unit.state = UnitState::kBusy;
  slot.unit.holder = refusal.holder;
  if (news) events.push_back({StationEvent::Kind::kWarning, slot.unit, InUseMessage(refusal.path, refusal.holder)});
}

void Station::Engine::FinishUnit(Slot& slot, const UnitRecord& record) {
  bool recorded = true;
  if (record_ != nullptr) {
    std::vector<std::string> news;
    recorded = record_->Append(record, &news).kept == 0;
    UnitSnapshot unit;
    {
      std::lock_guard lock(mutex_);
      unit = slot.unit;
    }
    TellRecordNews(news, unit);
  }
  std::string store_error;
  int stored_earlier = 0;
  const bool stored = store_ends_.Store(record, &store_error, &stored_earlier);
  const std::string store_warning = stored ? std::string()
                                           : "the unit store could not take this unit's end (" + store_error +
                                                 "): it is kept in memory and stored as soon as the store takes it";
  StationEvent ended{StationEvent::Kind::kEnded, {}, UnitResultName(record.result)};
  StationEvent warning{StationEvent::Kind::kWarning, {}, store_warning};
  {
    std::lock_guard lock(mutex_);
    if (!stored) slot.unit.warnings.push_back(store_warning);
    // The record's verdict, fixed when the run ended: the tile, the counters and the event line
    // say the same, whatever the device does afterwards.
    const double now_ms = parts_.clock.NowMs();
    slot.unit.state = EndStateOf(record);
    slot.unit.stopping = false;
    slot.unit.messages = record.messages;
    slot.unit.code = record.code;
    slot.unit.activity = UnitActivity::kNone;
    slot.unit.times.ended_ms = now_ms;
    tally_.Ended(slot.device.device_unit, slot.unit.state, now_ms);
    ended.unit = ViewAt(slot.unit, now_ms);
    warning.unit = ended.unit;
  }
  if (stored_earlier > 0) TellStoreTookKept(stored_earlier);
  if (!stored) Tell(warning);
  Tell(ended);
  if (record.result == UnitResult::kPassed) PrintLabel(slot, record, recorded && stored);
  {
    std::lock_guard lock(mutex_);
    --running_;
    slots_.RemoveOrphan(slot, graveyard_);  // after this the thread touches its slot no more
  }
  idle_.notify_all();
}

void Station::Engine::StartLabels() {
  if (!options_.plan || !options_.plan->label_step) return;
  const LabelSpec& spec = *options_.plan->label_step;
  std::unique_ptr<LabelPrinter> printer = options_.label_printer ? options_.label_printer(spec.printer)
                                                                 : MakeLabelPrinter(spec.printer);
  labels_ = std::make_unique<LabelQueue>(spec, std::move(printer), options_.store, record_.get(),
                                         [this](const LabelJob& job, const LabelPrintRow& print,
                                                const std::string& warning) { LabelPrinted(job, print, warning); });
}

// Only once its pass is kept (the record synced, the store's row committed or in the factory's
// outbox): a label never vouches for a unit the record or the store could lose.
void Station::Engine::PrintLabel(Slot& slot, const UnitRecord& record, bool durable) {
  if (!labels_) return;
  {
    std::lock_guard lock(mutex_);
    slot.unit.label_print = LabelPrintState::kPending;
  }
  labels_->Add(UnitLabelJob(record, durable));
}

// The slot may hold another unit by now (renewed, cleared): only the unit's own shows the fate.
void Station::Engine::LabelPrinted(const LabelJob& job, const LabelPrintRow& print, const std::string& warning) {
  StationEvent event{StationEvent::Kind::kLabel, {}, print.fate + (print.detail.empty() ? "" : ": " + print.detail)};
  {
    std::lock_guard lock(mutex_);
    label_fates_[job.unit_id] = print.Printed();
    for (Slot& slot : slots_.slots()) {
      if (slot.unit.id != job.unit_id) continue;
      ShowLabelPrint(print, slot.unit);
      if (!warning.empty()) slot.unit.warnings.push_back(warning);
      event.unit = ViewAt(slot.unit, parts_.clock.NowMs());
    }
  }
  if (event.unit.id.empty()) event.unit.id = job.unit_id;
  if (!warning.empty()) Tell({StationEvent::Kind::kWarning, event.unit, warning});
  Tell(event);
}

Station::Station(const StationParts& parts, std::shared_ptr<const LoadedUpdate> update, StationOptions options,
                 StationObserver* observer)
    : engine_(std::make_unique<Engine>(parts, std::move(update), std::move(options), observer)) {}
Station::~Station() = default;
bool Station::Begin(std::string* error) { return engine_->Begin(error); }
void Station::TellGoneRuns() { engine_->TellGoneRuns(); }
void Station::Rescan() { engine_->Rescan(); }
int Station::StartIdle() { return engine_->StartIdle(); }
int Station::RetryFailed() { return engine_->RetryFailed(); }
bool Station::Clear(const std::string& slot) { return engine_->Clear(slot); }
int Station::ClearEnded() { return engine_->ClearEnded(); }
void Station::ResetCounters() { engine_->ResetCounters(); }
bool Station::ChangeUpdate(std::shared_ptr<const LoadedUpdate> update) {
  return engine_->ChangeUpdate(std::move(update));
}
void Station::Watch() { engine_->Watch(); }
void Station::SetAutoStart(bool on) { engine_->SetAutoStart(on); }
bool Station::AutoStart() const { return engine_->AutoStart(); }
void Station::Stop() { engine_->Stop(); }
void Station::WaitUntilIdle() { engine_->WaitUntilIdle(); }
bool Station::WaitUntilIdleFor(int timeout_ms) { return engine_->WaitUntilIdleFor(timeout_ms); }
void Station::End() { engine_->End(); }
std::vector<UnitSnapshot> Station::Snapshot() const { return engine_->Snapshot(); }
std::string Station::RecordProblem() const { return engine_->RecordProblem(); }
std::vector<std::string> Station::UnwrittenLines() const { return engine_->UnwrittenLines(); }
StationCounters Station::Counters() const { return engine_->Counters(); }
std::shared_ptr<const LoadedUpdate> Station::update() const { return engine_->update(); }
const StationOptions& Station::options() const { return engine_->options(); }

}  // namespace pellar
