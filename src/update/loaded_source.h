#pragma once

#include "update/loaded_update.h"
#include "update/update_source.h"

namespace pellar {

// An update read once (from disk or from a verified bundle) as a run's entries and files.
class LoadedSource final : public UpdateSource {
 public:
  explicit LoadedSource(const LoadedUpdate& update) : update_(update) {}
  long long FileCount() override { return static_cast<long long>(update_.files.size()); }
  UpdateEntry Entry(long long index) override { return update_.files.at(static_cast<std::size_t>(index - 1)).entry; }
  SourceFile Load(const UpdateEntry& entry) override {
    const LoadedFile& file = update_.files.at(static_cast<std::size_t>(entry.index - 1));
    return SourceFile{HostFileStatus::kLoaded, file.bytes.data(), static_cast<std::int64_t>(file.bytes.size())};
  }

 private:
  const LoadedUpdate& update_;
};

}  // namespace pellar
