// A signed release's bundle as a station reads it: the container is taken apart, its entries and
// manifest read, before any signature is checked, so every byte of it is outside input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "release/bundle_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellar;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string refusal;
  (void)CheckBundle(bytes, &refusal);
  // Without a trusted key it is always refused; the way there reads the whole container.
  static const TrustPolicy policy{{}, 1'800'000'000'000, "1.0.0"};
  (void)VerifyBundle(bytes, policy, &refusal);
  return 0;
}
