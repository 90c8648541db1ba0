#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/text_codec.h"
#include "device/device_pair.h"
#include "device/device_presence.h"
#include "info/device_field.h"
#include "label/label_spec.h"
#include "provision/station_ports.h"
#include "store/station_store.h"
#include "store/unit_store.h"
#include "test_step/test_outcome.h"

namespace pellar {

// Where a field's value comes from when a unit is provisioned.
struct FieldAssignment {
  enum class Source { kCounter, kPool, kText };
  const DeviceField* field = nullptr;  // a writable identity field
  Source source = Source::kText;
  CounterSpec counter;  // kCounter
  std::string pool;     // kPool
  std::string column;   // kPool: the pool's column holding this field's values
  std::string text;     // kText
  int line = 0;         // in the profile, for messages
};

// Everything a line needs, written once by the engineer: the list, the devices, the expected
// version, where units are recorded, the slots, and each field's source.
struct StationProfile {
  std::string path;    // as given
  std::string sha256;  // of the file's bytes, carried by every record
  std::string name;
  std::string station;    // the station's name in the store; stays the same across restarts
  std::string list_path;  // relative paths are the profile's folder's
  std::vector<DevicePair> match;
  std::optional<std::string> expect_version;
  std::string store;   // a SQLite file or a PostgreSQL connection string; empty: the default store
  std::string record;  // a JSON Lines record file; empty: none
  // HOST:PORT the live metrics are served on; empty: none.
  std::string metrics;
  std::vector<StationPort> ports;
  std::vector<FieldAssignment> assign;  // in the order of the field table
  int restart_wait_ms = kDefaultRestartWaitMs;
  int reserve = kDefaultReserve;
  // Assigned fields this product's devices refuse to read until first written.
  std::set<std::string> refuses_unset;
  std::optional<TestStepSpec> test;     // run on every unit once its identity is bound; none: no test
  std::optional<LabelSpec> label_step;  // printed for every unit that passed; none: no label
};

// Reads and checks a profile: unknown keys and fields, bad formats and ranges, texts the wire
// encoding cannot carry or longer than one request holds, and a list that is missing are refused
// with the line. Pools are checked against the store later, when it is open.
std::optional<StationProfile> LoadStationProfile(const std::string& path, const TextCodec& codec, std::string* error);

// Whether the profile's list is looked for on disk beside it, or was checked elsewhere (a signed
// bundle holds it in memory).
enum class ListCheck { kOnDisk, kElsewhere };

// The same for the profile's text; `path` only names it and anchors relative paths. The [test]
// program and the [label] template are looked for in `steps_folder` (ending in "/") when one is
// given: a signed release keeps its own copies of them apart from whatever lies beside it.
std::optional<StationProfile> ParseStationProfile(const std::string& text, const std::string& path,
                                                  const TextCodec& codec, std::string* error,
                                                  ListCheck list_check = ListCheck::kOnDisk,
                                                  const std::string& steps_folder = {});

// Whether a store location names a PostgreSQL server rather than a SQLite file.
bool IsServerLocation(const std::string& location);

}  // namespace pellar
