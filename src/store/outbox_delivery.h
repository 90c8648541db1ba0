#pragma once

#include <chrono>
#include <string>

#include "store/store_json.h"
#include "store/unit_store.h"

// What the factory's station store and its background half (outbox_delivery.cpp: delivery of the
// outbox in order, the reserves, the lease) must agree on.
namespace pellar {

// The kinds of record the outbox holds, in the order a run makes them.
inline constexpr const char* kOutboxBeginRun = "begin_run";
inline constexpr const char* kOutboxStartUnit = "start_unit";
inline constexpr const char* kOutboxClaim = "claim";
inline constexpr const char* kOutboxSettle = "settle";
inline constexpr const char* kOutboxEndUnit = "end_unit";
inline constexpr const char* kOutboxEndRun = "end_run";
// A unit's label print, queued after its end.
inline constexpr const char* kOutboxLabelPrint = "label_print";

// How often the background half looks for work when nothing wakes it, and how often a delivered
// run renews its lease on the server.
inline constexpr auto kDeliveryRound = std::chrono::milliseconds(250);
inline constexpr auto kLeaseRenewal = std::chrono::seconds(10);

// A source as the reserve counts it ("pool cmei") and as messages name it ("pool \"cmei\"").
inline std::string SourceKey(ClaimRequest::Kind kind, const std::string& name) {
  return std::string(KindName(kind)) + " " + name;
}
inline std::string QuotedSource(ClaimRequest::Kind kind, const std::string& name) {
  return std::string(KindName(kind)) + " \"" + name + "\"";
}

}  // namespace pellar
