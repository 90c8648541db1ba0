#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/unit_store.h"

namespace pellar {

// A slot of this station whose first-pass yield the report finds significantly low.
struct FlaggedSlot {
  std::string port;
  std::string label;
  std::string why;
  bool operator==(const FlaggedSlot&) const = default;
};

// The flagged slot at this port, or null.
const FlaggedSlot* SocketToCheck(const std::vector<FlaggedSlot>& flagged, const std::string& port);

// How far back the station looks for a bad socket.
inline constexpr std::int64_t kSocketCheckSpanMs = 24LL * 60 * 60 * 1000;
inline constexpr int kSocketCheckMs = 60'000;

// Opens the store the report reads; null with *error when it cannot be opened now.
using ReportStoreOpener = std::function<std::shared_ptr<UnitStore>(std::string* error)>;

// A connection of its own on the store at `location`: the report's reading then never waits for,
// nor holds up, the units' writes on the station's connection.
ReportStoreOpener ReportStoreAt(std::string location);

// The report over the last day of one station, for its flagged slots. Not safe from several
// threads: the store watch runs it on its own.
class SocketCheck {
 public:
  SocketCheck(std::string station, ReportStoreOpener open) : station_(std::move(station)), open_(std::move(open)) {}

  // The flagged slots over the span before `now_ms`; nullopt with *error when the store did not
  // answer (opened again at the next look).
  std::optional<std::vector<FlaggedSlot>> Look(std::int64_t now_ms, std::string* error);

 private:
  std::string station_;
  ReportStoreOpener open_;
  std::shared_ptr<UnitStore> store_;
};

}  // namespace pellar
