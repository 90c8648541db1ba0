#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "provision/store_watch.h"
#include "station/station.h"
#include "station_app/pair_combo.h"

class QLabel;
class QPushButton;

namespace pellar {

class CounterStrip;
class ElidedLabel;

// What the station works with and how it fares: the update list (name, files, total size, each
// file's SHA-256 on hover), the devices it flashes, the counters and the record file.
class StationHeader final : public QWidget {
  Q_OBJECT

 public:
  StationHeader(PairCombo::PairSource pairs, QWidget* parent = nullptr);

  void ShowList(const LoadedUpdate* update);
  void ShowMatch(const std::optional<DevicePair>& match, const std::vector<StationPort>& ports);
  void ShowRecord(const std::string& path, const std::string& problem);
  void ShowCounters(const StationCounters& counters);
  // The profile the line runs (empty: none), which fixes the list and the devices.
  void ShowProfile(const std::string& name, const std::string& path);
  // The signed release the line runs, verified (BundleRun::Shown); empty: loose files.
  void ShowRelease(const std::string& shown);
  // The unit database: each counter's and pool's values left, the factory's state, and why no
  // new unit starts (`hold`), in amber when running low and red when units cannot go on.
  void ShowStore(const StoreView& view, const std::string& hold);

  PairCombo* pair_combo() const { return pair_combo_; }
  QPushButton* choose_list_button() const { return choose_list_; }
  QPushButton* open_profile_button() const { return open_profile_; }
  QPushButton* open_bundle_button() const { return open_bundle_; }

 private:
  ElidedLabel* list_name_;
  QLabel* list_summary_;
  QPushButton* choose_list_;
  QPushButton* open_profile_;
  QPushButton* open_bundle_;
  ElidedLabel* release_;
  PairCombo* pair_combo_;
  ElidedLabel* ports_;
  ElidedLabel* record_;
  CounterStrip* counters_;
  ElidedLabel* profile_;
  ElidedLabel* store_;
  QString shown_store_;
};

}  // namespace pellar
