#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/link_factory.h"
#include "metrics/metrics_board.h"
#include "metrics/metrics_server.h"
#include "provision/station_setup.h"
#include "provision/store_watch.h"
#include "station/station.h"

namespace pellar {

// A vendor and product pair seen among the attached devices, for the operator to choose from.
struct AttachedPair {
  DevicePair pair;
  std::string product;  // of the first device with the pair
  int count = 0;
};

// Everything the station window works on, for the window's lifetime: the link (HID seam, clock,
// device system), the chosen update list and match, and the station engine built from them. The
// engine runs on threads of its own on the link's clock; the window only reads its state and
// passes the operator's commands on. Toolkit-free.
class StationSession {
 public:
  // `given_matches`: the pairs the program was started with, the only ones offered when any.
  StationSession(std::unique_ptr<Link> link, std::vector<StationPort> ports, std::string record_path,
                 std::vector<DevicePair> given_matches = {});
  ~StationSession();  // ends the station: waits for running units, whose records are then written
  StationSession(const StationSession&) = delete;
  StationSession& operator=(const StationSession&) = delete;

  // The store every unit is recorded in and, with a profile, provisioned from; watched for the
  // header from now on. With a profile, its list and pair are the only ones: the operator cannot
  // choose others.
  void UseStore(StationSetup setup, std::optional<StationProfile> profile);
  const StationProfile* profile() const { return profile_ ? &*profile_ : nullptr; }
  // The verified release the update comes from, named in every unit's record; its cap, and how
  // the header shows it (BundleRun::Shown). A list or profile chosen later ends it.
  void UseRelease(RecordedRelease release, std::optional<std::int64_t> max_units, std::string shown) {
    release_ = std::move(release);
    release_max_units_ = max_units;
    release_shown_ = std::move(shown);
  }
  const std::optional<RecordedRelease>& release() const { return release_; }
  const std::string& release_shown() const { return release_shown_; }
  // Where "Open bundle…" finds its trusted keys (empty: the system's), and whether it may run an
  // older release than the store knows.
  void SetBundleTrust(std::string keys_folder, bool allow_older) {
    keys_folder_ = std::move(keys_folder);
    allow_older_ = allow_older;
  }
  // Runs the line a signed bundle describes, verified before anything else is looked at: as
  // OpenProfile, with the bundle's profile (or its pairs), list and files from its verified bytes.
  bool OpenBundle(const std::string& path, std::vector<std::string>* problems);
  // The store as last read; nullopt without one.
  std::optional<StoreView> StoreState() const;

  // Where the store is when a profile names none (the command line's choice); empty: the default.
  void SetStoreLocation(std::string location) { store_location_ = std::move(location); }
  // Runs the line the profile at `path` describes, checked as at start-up: the profile itself, its
  // store and pools, its list and every file it names. False, with *problems, when any check
  // fails (the line so far then stays) or while units run. The profile's ports, pairs and store
  // replace the earlier ones, and its record when it names one; the station starts anew.
  bool OpenProfile(const std::string& path, std::vector<std::string>* problems);

  // Reads the list and every file it names. False, with *problems, when it cannot be sent; the
  // earlier list then stays. Refused while units run. The station keeps its slots and counters.
  bool ChooseList(const std::string& path, std::vector<std::string>* problems);
  // The same for an update already read (a verified bundle's).
  bool UseUpdate(LoadedUpdate update, std::vector<std::string>* problems);
  // False, with *problem, while units run or when the station cannot begin (the record).
  bool ChooseMatch(DevicePair match, std::string* problem);

  // Null until both a list and a match are chosen.
  Station* station() { return station_.get(); }
  const LoadedUpdate* update() const { return update_.get(); }
  const std::optional<DevicePair>& match() const { return match_; }
  const std::vector<StationPort>& ports() const { return ports_; }
  const std::vector<DevicePair>& given_matches() const { return given_matches_; }
  // Whether flashing this pair needs the operator's word first: it was not given on the command
  // line, and the operator has not confirmed it yet. A pair is asked about once.
  bool NeedsConfirmation(DevicePair pair) const;
  void Confirm(DevicePair pair);
  const std::string& record_path() const { return record_path_; }
  // Why the station could not begin (the record cannot be written); empty when it did.
  const std::string& problem() const { return problem_; }
  // Why the record cannot be written now (begun or not); empty while it can.
  std::string RecordProblem() const;
  // Ends the station (units running are waited for) and gives back the lines the record never
  // took, whole, for the program to print.
  std::vector<std::string> Finish();

  bool Running() const;
  // Kept across a new list or match.
  void SetAutoStart(bool on);
  // The pairs to choose from, each with the number of its devices attached now: the given pairs
  // when any were given; otherwise those of the devices attached, in the HID library's order.
  std::vector<AttachedPair> AttachedPairs();

  Link& link() { return *link_; }

  // Serves live metrics at `address` for every station the session builds from now on (call it
  // before the first); false, with *error, when the address cannot be listened on (a port taken).
  bool ServeMetrics(const MetricsAddress& address, std::string* error);
  // What the metrics show of the slots (as the window just took them), the record and the store:
  // the window calls it on its poll.
  void FeedMetrics(const std::vector<UnitSnapshot>& units);

 private:
  void EndRelease();
  bool Rebuild(std::string* problem);

  std::unique_ptr<Link> link_;
  std::optional<StationSetup> setup_;
  std::optional<StationProfile> profile_;
  std::unique_ptr<StoreWatch> watch_;
  std::vector<StationPort> ports_;
  std::string record_path_;
  std::string store_location_;
  std::vector<DevicePair> given_matches_;
  std::vector<DevicePair> confirmed_;
  std::optional<RecordedRelease> release_;
  std::optional<std::int64_t> release_max_units_;
  std::string release_shown_;
  std::string keys_folder_;
  bool allow_older_ = false;
  std::shared_ptr<const LoadedUpdate> update_;
  std::optional<DevicePair> match_;
  // Before the station, which tells it of every unit's end, and after the server, which reads it.
  std::unique_ptr<MetricsBoard> metrics_board_;
  std::unique_ptr<MetricsServer> metrics_server_;
  std::unique_ptr<Station> station_;
  std::string problem_;
  bool auto_start_ = false;
};

}  // namespace pellar
