#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/text_codec.h"
#include "device/device_pair.h"
#include "provision/station_profile.h"
#include "record/unit_record.h"
#include "release/bundle_check.h"
#include "update/loaded_update.h"

namespace pellar {

// A bundle larger than this is no release of HID firmware.
inline constexpr std::size_t kBundleFileLimit = std::size_t{1} << 30;

// A verified bundle ready for a run: the update, the profile and the devices, all taken from the
// verified bytes in memory; nothing of the bundle is read from disk again.
struct BundleRun {
  std::string path;  // the bundle file
  VerifiedBundle bundle;
  LoadedUpdate update;
  std::optional<StationProfile> profile;
  std::vector<DevicePair> match;

  const BundleManifest& manifest() const { return bundle.contents.manifest; }
  // How every unit's record names this release.
  RecordedRelease Recorded() const;
  // How a station shows it: "CAM1 2.1.0 · signed by Ann Lee (1a2b3c4d5e6f7a8b) · verified".
  std::string Shown() const;
};

// Where a run's bundle and its trusted keys come from; now_ms and tool_version as TrustPolicy.
struct BundleSource {
  std::string path;
  std::string keys_folder;  // empty: the system's (kSystemKeysFolder)
  std::int64_t now_ms = 0;  // 0: now
};

// Reads the bundle once, verifies it against the trusted keys (see VerifyBundle) and makes its
// list and profile ready. Nullopt with *refusal naming the member or the key otherwise. No device
// is touched.
std::optional<BundleRun> OpenBundle(const BundleSource& source, const TextCodec& codec, std::string* refusal);

// The bundle file's bytes, or nullopt with *error.
std::optional<std::string> ReadBundleFile(const std::string& path, std::string* error);

}  // namespace pellar
