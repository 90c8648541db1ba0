/*
 * Measures how long a station's claims wait while something else writes to the store. It opens the
 * store at uri, then repeatedly claims one row from the named pool and binds it until stop_file
 * appears. It returns 2 if the store cannot be opened, 1 if any claim was not kClaimed, and 0
 * otherwise.
 */
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "base/process_identity.h"
#include "store/unit_store.h"
#include "store_bench.h"

// A station's claims while something else writes to the store (a pool import): how long the
// longest one waited.
namespace pellar::testing {

int RunClaimWaitBench(const std::string& uri, const std::string& pool, const std::string& stop_file) {
  std::string error;
  std::unique_ptr<UnitStore> store = OpenUnitStore(uri, &error);
  if (store == nullptr) {
    std::cerr << error << '\n';
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  double longest_ms = 0;
  int claims = 0;
  int failed = 0;
  while (!std::filesystem::exists(stop_file)) {
    const std::string unit = NewUuid();
    const auto start = Clock::now();
    ClaimResult claimed = store->Claim(unit, {{ClaimRequest::Kind::kPool, pool}});
    if (claimed.outcome == ClaimOutcome::kClaimed) {
      store->Settle(unit, {{claimed.claims[0], ValueFate::kBound}}, &error);
      ++claims;
    } else {
      ++failed;
    }
    // The timed span covers both Claim and Settle, so a lock held by the writer shows up in
    // either. Waits over 250 ms are logged as they happen.
    const double waited = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (waited > 250) std::cerr << "claim " << claims + failed << " waited " << waited << " ms\n";
    longest_ms = std::max(longest_ms, waited);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::cout << "claims " << claims << ", failed " << failed << ", longest wait " << longest_ms << " ms\n";
  return failed == 0 ? 0 : 1;
}

}  // namespace pellar::testing
