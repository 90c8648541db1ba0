#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "store/store_bench.h"
#include "support/postgres_server.h"

// Besides running the tests, the program starts (--start-server FOLDER) and stops
// (--stop-server FOLDER) the server CTest shares among them, and runs the store benchmark
// (--bench URI STATIONS UNITS FOLDER, --bench-station URI UNITS) for bench/store.sh, and a
// claimer's waits (--bench-claim-wait URI POOL STOPFILE) for bench/provision.sh, and makes the
// report's store (--bench-report-store LOCATION UNITS) for bench/report.sh.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--start-server") == 0) {
    pellar::testing::PostgresServer::Stop(argv[2], true);  // what a crashed earlier run left
    std::error_code ignored;
    std::filesystem::remove_all(argv[2], ignored);
    std::string error;
    if (pellar::testing::PostgresServer::Start(argv[2], &error)) return 0;
    std::cerr << error << '\n';
    return 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--stop-server") == 0) {
    const bool stopped = pellar::testing::PostgresServer::Stop(argv[2], false);
    std::error_code ignored;
    std::filesystem::remove_all(argv[2], ignored);
    return stopped ? 0 : 1;
  }
  if (argc == 6 && std::strcmp(argv[1], "--bench") == 0)
    return pellar::testing::RunStoreBench(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
  if (argc == 4 && std::strcmp(argv[1], "--bench-station") == 0)
    return pellar::testing::RunStationStoreBench(argv[2], std::atoi(argv[3]));
  if (argc == 5 && std::strcmp(argv[1], "--bench-claim-wait") == 0)
    return pellar::testing::RunClaimWaitBench(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "--bench-report-store") == 0)
    return pellar::testing::RunReportStoreBench(argv[2], std::atoi(argv[3]));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
