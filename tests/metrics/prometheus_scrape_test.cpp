/*
 * Checks end to end that a real Prometheus, scraping the station's metrics server, reports the
 * same unit counts the station kept. The test runs a simulated bench of four devices to idle and
 * has the board take one look at the station before Prometheus is started, so every scrape sees
 * the final values. PrometheusProcess owns the spawned Prometheus for the test's scope. It answers
 * instant queries as maps from the JSON text of a series' labels to its value, so expectations can
 * be written as literal maps. QueryUntil has to come first because Prometheus holds no samples
 * before its first scrape, and the later single queries rely on that scrape having landed.
 */
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "metrics/metrics_board.h"
#include "metrics/metrics_server.h"
#include "station/station_fixture.h"

// Handed to posix_spawn so that Prometheus inherits this process's environment.
extern char** environ;

namespace pellar::testing {
namespace {

constexpr const char* kPrometheus = "/usr/bin/prometheus";

// A port free now, from the system.
int FreePort() {
  MetricsBoard board("", nullptr);
  MetricsServer probe(board);
  std::string error;
  // Port 0 lets the system choose the port, which the probe then reports; 0 comes back when the
  // probe cannot start. The probe is a local and ends with this call.
  return probe.Start({"127.0.0.1", 0}, &error) ? probe.port() : 0;
}

// A real Prometheus on localhost with its own configuration and storage in `folder`, scraping
// `target` every second; stopped and waited for when the test ends.
class PrometheusProcess {
 public:
  // port_ is set before the body runs, so the listen address built below already carries it.
  PrometheusProcess(const TempDir& folder, const std::string& target) : port_(FreePort()) {
    // Write returns the path of the file it made, which becomes --config.file. The one-second
    // scrape interval and timeout keep the waits in QueryUntil short, and the job name "pellar" is
    // what the up series later carries as its job label.
    const std::string config = folder.Write("prometheus.yml",
                                            "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                            "scrape_configs:\n  - job_name: pellar\n    static_configs:\n"
                                            "      - targets: ['" +
                                                target + "']\n");
    std::vector<std::string> arguments = {
        kPrometheus, "--config.file=" + config, "--storage.tsdb.path=" + folder.Path("tsdb"),
        "--web.listen-address=127.0.0.1:" + std::to_string(port_), "--log.level=warn"};
    std::vector<char*> argv;
    // argv points into the strings of arguments, which stay alive and are not resized until
    // posix_spawn returns; the trailing nullptr ends the list as exec requires.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Prometheus's stderr goes to prometheus.log in the test folder, created or truncated and
    // readable only by the owner.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, folder.Path("prometheus.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // On a spawn failure child_ is 0, so started() reports false and the destructor sends no
    // signal.
    if (posix_spawn(&child_, kPrometheus, &actions, nullptr, argv.data(), environ) != 0) child_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PrometheusProcess() {
    if (child_ == 0) return;
    // waitpid reaps the child after SIGTERM, so Prometheus has exited before the test body
    // finishes.
    kill(child_, SIGTERM);
    waitpid(child_, nullptr, 0);
  }
  PrometheusProcess(const PrometheusProcess&) = delete;
  PrometheusProcess& operator=(const PrometheusProcess&) = delete;

  bool started() const { return child_ != 0; }
  // The instant query's series as labels -> value; empty while Prometheus has nothing (yet).
  std::map<std::string, double> Query(const std::string& query) const {
    // The one-second connection timeout bounds each attempt while Prometheus is still starting; a
    // refused or late connection yields the empty map.
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(1);
    const httplib::Result answer = client.Get("/api/v1/query", {{"query", query}}, httplib::Headers{});
    std::map<std::string, double> series;
    if (!answer || answer->status != 200) return series;
    // With exceptions off, bad JSON gives a discarded value instead of throwing.
    const nlohmann::json body = nlohmann::json::parse(answer->body, nullptr, false);
    if (body.is_discarded() || body.value("status", "") != "success") return series;
    // The key is the dumped label object, whose keys nlohmann keeps sorted, e.g.
    // {"result":"failed"}; an aggregation with no labels left gives "{}". Prometheus sends each
    // sample as [time, "text"], hence the string and stod.
    for (const nlohmann::json& result : body["data"]["result"])
      series[result["metric"].dump()] = std::stod(result["value"][1].get<std::string>());
    return series;
  }
  // Asks until the answer is `expected` or `seconds` pass; the last answer.
  std::map<std::string, double> QueryUntil(const std::string& query, const std::map<std::string, double>& expected,
                                           int seconds) const {
    std::map<std::string, double> series;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // If seconds is 0 or less the loop never runs and the empty map comes back.
    while (std::chrono::steady_clock::now() < until) {
      series = Query(query);
      if (series == expected) break;
      // Polls four times a second between attempts.
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return series;
  }

 private:
  int port_;
  pid_t child_ = 0;
};

using PrometheusScrapeTest = StationTest;

TEST_F(PrometheusScrapeTest, ARealPrometheusCountsWhatTheStationCounted) {
  // Without the binary the test is skipped, not failed.
  if (!std::filesystem::exists(kPrometheus)) GTEST_SKIP() << kPrometheus << " is not installed (Debian prometheus)";
  // Device 1 gets a rule that refuses one command; the counters below expect exactly one failed
  // unit against three passed.
  const std::string refusing = R"(,"rules":[{"command":"0x3300","answer":"refuse","status":3}])";
  SimBench bench(Devices({Device(0), Device(1, refusing), Device(2), Device(3)}));
  MetricsBoard board("line-1", nullptr);
  auto station = MakeStation(bench, &board);
  MetricsServer server(board);
  std::string error;
  ASSERT_TRUE(server.Start({"127.0.0.1", 0}, &error)) << error;
  station->Rescan();
  ASSERT_EQ(station->StartIdle(), 4);
  station->WaitUntilIdle();
  // Look is called once, after the station is idle, so the board holds the finished counts before
  // any scrape can happen.
  board.Look(station->Snapshot(), station->RecordProblem().empty(), nullptr);
  const StationCounters counters = station->Counters();
  ASSERT_EQ(counters.passed, 3);
  ASSERT_EQ(counters.failed, 1);

  // Prometheus starts only now and scrapes the server's system-chosen port.
  PrometheusProcess prometheus(folder_, "127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(prometheus.started());
  // The expected values are taken from the station's own counters, 1 failed and 3 passed, so the
  // check is that Prometheus's sums equal them.
  const std::map<std::string, double> results = {{R"({"result":"failed"})", counters.failed},
                                                 {R"({"result":"passed"})", counters.passed}};
  // Up to 30 seconds for the first scrape to show.
  EXPECT_EQ(prometheus.QueryUntil(R"(sum by (result) (pellar_units_total{station="line-1"}))", results, 30), results);
  const std::map<std::string, double> failed_slot = {{R"({"slot":"1-1.1"})", 1}};
  // The one failed unit carries a code other than "none" and is counted in a single slot.
  EXPECT_EQ(prometheus.Query(R"(sum by (slot) (pellar_units_total{result="failed",code!="none"}))"), failed_slot);
  // Four units give four duration observations; summing over every series leaves no labels, hence
  // the key "{}".
  EXPECT_EQ(prometheus.Query("sum(pellar_unit_duration_seconds_count)"), (std::map<std::string, double>{{"{}", 4}}));
  // All four slots ended either passed or failed.
  EXPECT_EQ(prometheus.Query(R"(sum(pellar_slots{state=~"passed|failed"}))"),
            (std::map<std::string, double>{{"{}", 4}}));
  // Prometheus asked for OpenMetrics and took it whole: its own health of the target says so.
  EXPECT_EQ(
      prometheus.Query("up"),
      (std::map<std::string, double>{
          {R"({"__name__":"up","instance":"127.0.0.1:)" + std::to_string(server.port()) + R"(","job":"pellar"})", 1}}));
  // The station is ended only after every query has been answered.
  station->End();
}

}  // namespace
}  // namespace pellar::testing
