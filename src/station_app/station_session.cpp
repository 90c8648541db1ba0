/*
 * Holds what the station window runs between rebuilds: the link, the list, the chosen pair, the
 * ports, the record path, an optional profile with its store setup and an optional signed release.
 * ChooseList, OpenProfile, OpenBundle and ChooseMatch refuse while units run and check their input
 * before touching the current Station. They then end that Station and call Rebuild (directly or
 * through UseUpdate), which makes a new Station from all this state. UseStore replaces the store
 * watch, and the metrics board, when served, is handed to each new Station.
 */
#include "station_app/station_session.h"

#include <algorithm>

#include "base/process_identity.h"
#include "release/bundle_open.h"
#include "release/release_history.h"
#include "release/station_policy.h"
#include "update/update_list.h"

namespace pellar {

StationSession::StationSession(std::unique_ptr<Link> link, std::vector<StationPort> ports, std::string record_path,
                               std::vector<DevicePair> given_matches)
    : link_(std::move(link)),
      ports_(std::move(ports)),
      record_path_(std::move(record_path)),
      given_matches_(std::move(given_matches)) {}

StationSession::~StationSession() {
  // The station is ended before the metrics server and the store watch are released.
  if (station_) station_->End();
  metrics_server_.reset();  // before the board it reads
  watch_.reset();           // before the store it looks at
}

void StationSession::UseStore(StationSetup setup, std::optional<StationProfile> profile) {
  // The old watch goes before setup_ is replaced, since it was made from the old setup's store.
  watch_.reset();
  setup_ = std::move(setup);
  profile_ = std::move(profile);
  // The watch gets the plan's value sources when there is a plan and none otherwise, and looks
  // every kStoreLookMs.
  watch_ = std::make_unique<StoreWatch>(*setup_->store, setup_->status,
                                        setup_->plan ? SourcesOf(*setup_->plan) : std::vector<ValueSource>{},
                                        kStoreLookMs);
  watch_->CheckSockets(SocketCheck(setup_->run.station, ReportStoreAt(setup_->location)), kSocketCheckMs);
  // A first look is taken before the periodic looking starts.
  watch_->LookNow();
  watch_->Start();
}

std::optional<StoreView> StationSession::StoreState() const {
  // Only OpenProfile and OpenBundle make a watch, so with loose files there is no store view.
  if (!watch_) return std::nullopt;
  return watch_->View();
}

bool StationSession::ChooseList(const std::string& path, std::vector<std::string>* problems) {
  if (Running()) {
    problems->push_back("units are being flashed: stop them before choosing another list");
    return false;
  }
  // A non-empty refusal from the policy stops here, before anything is loaded.
  if (const std::string refusal = PolicyRefusal(false, "the update list \"" + path + "\""); !refusal.empty()) {
    problems->push_back(refusal);
    return false;
  }
  // The list is loaded before the station is touched, so a bad list leaves the current station and
  // release as they were.
  std::optional<LoadedUpdate> loaded = LoadUpdate(path, link_->codec(), ExecutableDirectory(), problems);
  if (!loaded) return false;
  // A loose list ends the release: the station starts anew, so no record names it from now on.
  if (release_ && station_) {
    station_->End();
    station_.reset();
  }
  // The release ends even with no station, so the next Rebuild does not put it into the options.
  EndRelease();
  return UseUpdate(std::move(*loaded), problems);
}

bool StationSession::UseUpdate(LoadedUpdate update, std::vector<std::string>* problems) {
  if (Running()) {
    problems->push_back("units are being flashed: stop them before choosing another list");
    return false;
  }
  // The list is shared and const, so the station can keep using it while update_ is later
  // replaced.
  update_ = std::make_shared<const LoadedUpdate>(std::move(update));
  // The station stays, with its slots, counters and record: only units from now on get the list.
  if (station_ && station_->ChangeUpdate(update_)) return true;
  std::string problem;
  // A failed rebuild still returns true: its problem stays in problem_, where RecordProblem
  // reports it.
  Rebuild(&problem);
  return true;
}

bool StationSession::OpenProfile(const std::string& path, std::vector<std::string>* problems) {
  if (Running()) {
    problems->push_back("units are being flashed: stop them before opening a profile");
    return false;
  }
  if (const std::string refusal = PolicyRefusal(false, "the profile \"" + path + "\""); !refusal.empty()) {
    problems->push_back(refusal);
    return false;
  }
  std::string error;
  std::optional<StationProfile> profile = LoadStationProfile(path, link_->codec(), &error);
  // PrepareStation runs only on a loaded profile, and either failure leaves its message in
  // `error`.
  std::optional<StationSetup> setup = profile ? PrepareStation(&*profile, store_location_, &error) : std::nullopt;
  if (!setup) {
    problems->push_back(error);
    return false;
  }
  // As in ChooseList, the list is loaded before the running station ends, so a bad list changes
  // nothing.
  std::optional<LoadedUpdate> loaded = LoadUpdate(profile->list_path, link_->codec(), ExecutableDirectory(), problems);
  if (!loaded) return false;
  if (station_) {
    station_->End();
    station_.reset();
  }
  ports_ = profile->ports;
  given_matches_ = profile->match;
  if (!profile->record.empty()) record_path_ = profile->record;
  // match_ takes the profile's first pair, so front() relies on the profile naming at least one.
  match_ = profile->match.front();
  update_ = std::make_shared<const LoadedUpdate>(std::move(*loaded));
  // Runs before UseStore and Rebuild, so the new station is built with no release.
  EndRelease();
  UseStore(std::move(*setup), std::move(profile));
  std::string problem;
  if (!Rebuild(&problem)) problems->push_back(problem);
  // Success means no problem was gathered, including one from Rebuild; the profile and store stay
  // in use even when it fails.
  return problems->empty();
}

bool StationSession::OpenBundle(const std::string& path, std::vector<std::string>* problems) {
  if (Running()) {
    problems->push_back("units are being flashed: stop them before opening a bundle");
    return false;
  }
  // The bundle is opened only when the policy lets bundles run; otherwise `error` carries the
  // refusal.
  std::string error = PolicyRefusal(true);
  std::optional<BundleRun> bundle = error.empty() ? pellar::OpenBundle({path, keys_folder_}, link_->codec(), &error)
                                                  : std::nullopt;
  if (!bundle) {
    problems->push_back(error);
    return false;
  }
  std::optional<StationProfile>& profile = bundle->profile;
  // A bundle may carry no profile, and PrepareStation then gets null.
  std::optional<StationSetup> setup = PrepareStation(profile ? &*profile : nullptr, store_location_, &error);
  RecordedRelease release = bundle->Recorded();
  // The recorded release notes whether --allow-older was given, and AdmitRelease decides against
  // the given store whether it may run.
  release.allowed_older = allow_older_;
  if (!setup || !AdmitRelease(*setup->store, release, allow_older_, &error)) {
    problems->push_back(error);
    return false;
  }
  if (station_) {
    station_->End();
    station_.reset();
  }
  if (profile) {
    ports_ = profile->ports;
    if (!profile->record.empty()) record_path_ = profile->record;
  }
  // The bundle's pairs replace the given ones even when empty; match_ then keeps its earlier pair.
  given_matches_ = bundle->match;
  if (!given_matches_.empty()) match_ = given_matches_.front();
  update_ = std::make_shared<const LoadedUpdate>(std::move(bundle->update));
  // Unlike OpenProfile, the release is set rather than ended, so Rebuild passes it and its unit
  // limit into the station's options.
  UseRelease(std::move(release), bundle->manifest().max_units, bundle->Shown());
  UseStore(std::move(*setup), std::move(profile));
  std::string problem;
  if (!Rebuild(&problem)) problems->push_back(problem);
  return problems->empty();
}

void StationSession::EndRelease() {
  release_.reset();
  release_max_units_.reset();
  release_shown_.clear();
}

bool StationSession::NeedsConfirmation(DevicePair pair) const {
  // A pair needs confirmation unless it was given (by the command line, a profile or a bundle) or
  // already confirmed in this session.
  auto among = [pair](const std::vector<DevicePair>& pairs) {
    return std::find(pairs.begin(), pairs.end(), pair) != pairs.end();
  };
  return !among(given_matches_) && !among(confirmed_);
}

void StationSession::Confirm(DevicePair pair) {
  // Each pair is added once, and never a given one.
  if (NeedsConfirmation(pair)) confirmed_.push_back(pair);
}

bool StationSession::ChooseMatch(DevicePair match, std::string* problem) {
  if (Running()) {
    *problem = "units are being flashed: stop them before choosing other devices";
    return false;
  }
  // While the record has a problem, the pair cannot change, and that problem is handed back.
  if (station_ && !station_->RecordProblem().empty()) {
    *problem = station_->RecordProblem();
    return false;
  }
  // The same pair chosen again keeps the station, and with it the tiles of ended units.
  if (station_ && match_ == match) return true;
  match_ = match;
  return Rebuild(problem);
}

bool StationSession::Rebuild(std::string* problem) {
  if (station_) {
    station_->End();  // no unit runs: this only stops the watch and shuts the HID library down
    station_.reset();
  }
  problem_.clear();
  // With no list or no pair there is no station; that is not an error, so the result is true.
  if (!update_ || !match_) return true;
  StationOptions options;
  // A profile's line flashes every pair it names; otherwise the pair the operator chose.
  options.matches = profile_ ? given_matches_ : std::vector<DevicePair>{*match_};
  options.ports = ports_;
  options.record_path = record_path_;
  if (setup_) {
    options.store = setup_->store;
    options.store_file = setup_->store_file;
    options.run = setup_->run;
    options.run.run_id = NewUuid();  // each station the window builds is a run of its own
    options.plan = setup_->plan;
  }
  if (profile_) {
    options.profile_name = profile_->name;
    options.profile_sha256 = profile_->sha256;
  }
  options.release = release_;
  // Both are empty after EndRelease, so a loose list runs with no release.
  options.release_max_units = release_max_units_;
  // The metrics board is passed as a raw pointer, which is null when no metrics are served.
  auto station = std::make_unique<Station>(StationParts{link_->hid(), link_->clock(), link_->system(), link_->codec()},
                                           update_, options, metrics_board_.get());
  // On failure the new station is dropped and station_ stays empty. Its problem stays in problem_
  // for RecordProblem.
  if (!station->Begin(&problem_)) {
    *problem = problem_;
    return false;
  }
  station_ = std::move(station);
  // Auto-start, watching and a first scan are set only on a station whose Begin succeeded, in this
  // order.
  station_->SetAutoStart(auto_start_);
  station_->Watch();
  station_->Rescan();
  return true;
}

std::string StationSession::RecordProblem() const {
  // A failed Begin's problem comes before any problem of the current station.
  if (!problem_.empty()) return problem_;
  return station_ ? station_->RecordProblem() : std::string();
}

std::vector<std::string> StationSession::Finish() {
  if (!station_) return {};
  station_->End();
  // The station is kept after it ends, and the record lines it could not write are returned.
  return station_->UnwrittenLines();
}

// Running means the current station counts at least one running unit.
bool StationSession::Running() const { return station_ && station_->Counters().running > 0; }

void StationSession::SetAutoStart(bool on) {
  auto_start_ = on;
  if (station_) station_->SetAutoStart(on);
}

std::vector<AttachedPair> StationSession::AttachedPairs() {
  HidApi& hid = link_->hid();
  // The station has the library set up; without one, set it up for this look only.
  const bool own_setup = station_ == nullptr;
  if (own_setup) hid.Init();
  // The pairs given on the command line, and only those, attached or not.
  std::vector<AttachedPair> pairs;
  // Given pairs come first, with no product and a count of 0, so they are listed even when none is
  // attached.
  for (const DevicePair& given : given_matches_) pairs.push_back({given, "", 0});
  HidDeviceInfo* devices = hid.Enumerate(0, 0);
  for (HidDeviceInfo* entry = devices; entry != nullptr; entry = entry->next) {
    // Entries with a zero vendor or product id are skipped.
    if (entry->vendor_id == 0 || entry->product_id == 0) continue;
    const DevicePair pair{entry->vendor_id, entry->product_id};
    auto found = std::find_if(pairs.begin(), pairs.end(),
                              [pair](const AttachedPair& seen) { return seen.pair == pair; });
    if (found == pairs.end()) {
      // With given pairs, devices of any other pair are left out; without them, each new pair is
      // added in first-seen order.
      if (!given_matches_.empty()) continue;
      pairs.push_back(AttachedPair{pair, entry->product, 0});
      found = std::prev(pairs.end());
    }
    // A given pair takes its product name from its first attached device.
    if (found->product.empty()) found->product = entry->product;
    // Two attached 1234:5678 devices with no pairs given yield one entry for that pair with a
    // count of 2.
    ++found->count;
  }
  hid.FreeEnumeration(devices);
  // Only a setup made here is undone, so the station's library stays up.
  if (own_setup) hid.Exit();
  return pairs;
}

}  // namespace pellar

namespace pellar {

bool StationSession::ServeMetrics(const MetricsAddress& address, std::string* error) {
  // The board is named after the setup's station, or empty without a setup; FeedMetrics renames it
  // later.
  const std::string name = setup_ ? setup_->run.station : std::string();
  auto board = std::make_unique<MetricsBoard>(name, nullptr);
  auto server = std::make_unique<MetricsServer>(*board);
  // The new server is started before anything is replaced, so a failed start keeps the metrics
  // already being served.
  if (!server->Start(address, error)) return false;
  // The old server goes before the old board that it reads.
  metrics_server_.reset();
  metrics_board_ = std::move(board);
  metrics_server_ = std::move(server);
  return true;
}

void StationSession::FeedMetrics(const std::vector<UnitSnapshot>& units) {
  // Does nothing when no metrics are served.
  if (!metrics_board_) return;
  if (setup_) metrics_board_->SetStation(setup_->run.station);  // another profile, another name
  const std::optional<StoreView> view = StoreState();
  // The board is told whether the record is free of problems and, when a store is watched, its
  // latest view.
  metrics_board_->Look(units, RecordProblem().empty(), view ? &*view : nullptr);
}

}  // namespace pellar
