#include <QApplication>
#include <QLocale>

#include <clocale>
#include <iostream>

#include "base/terminal_text.h"
#include "release/bundle_open.h"
#include "release/release_history.h"
#include "release/station_policy.h"
#include "station_app/quit_signal.h"
#include "station_app/record_location.h"
#include "station_app/station_options.h"
#include "station_app/station_session.h"
#include "station_app/station_window.h"

namespace pellar {
namespace {

// Everything the command line says, checked before the toolkit needs a display, so that a mistake
// is reported on any terminal and no device is touched. Null after a problem, told on stderr.
// What the line flashes: the profile's list, pairs and ports, or the options'. False after a
// problem, told on stderr.
bool ChooseLine(const StationWindowOptions& options, const TextCodec& codec, std::optional<StationProfile>* profile,
                std::string* list, std::vector<DevicePair>* matches, std::vector<StationPort>* ports,
                std::optional<BundleRun>* bundle) {
  std::string error;
  const std::string loose = !options.profile_path.empty() ? "the profile \"" + options.profile_path + "\""
                            : !options.list_path.empty()  ? "the update list \"" + options.list_path + "\""
                                                          : std::string();
  // With no list at all the window opens empty: a bundle or nothing is chosen in it.
  if (const std::string refusal = PolicyRefusal(!options.bundle_path.empty() || loose.empty(), loose);
      !refusal.empty()) {
    std::cerr << "pellar-station: " << EscapeForTerminal(refusal) << '\n';
    return false;
  }
  if (!options.bundle_path.empty()) {
    *bundle = OpenBundle({options.bundle_path, options.keys_folder}, codec, &error);
    if (!*bundle) {
      std::cerr << "pellar-station: " << EscapeForTerminal(error) << '\n';
      return false;
    }
    ParseChoices(options, matches, ports, &error);  // the ports of a bundle without a profile
    *profile = (*bundle)->profile;
    *matches = (*bundle)->match;
    if (*profile) *ports = (*profile)->ports;
    return true;
  }
  if (options.profile_path.empty()) {
    *list = options.list_path;
    ParseChoices(options, matches, ports, &error);  // checked when the options were parsed
    return true;
  }
  *profile = LoadStationProfile(options.profile_path, codec, &error);
  if (!*profile) {
    std::cerr << "pellar-station: " << EscapeForTerminal(error) << '\n';
    return false;
  }
  *list = (*profile)->list_path;
  *matches = (*profile)->match;
  *ports = (*profile)->ports;
  return true;
}

// Everything the command line says, checked before the toolkit needs a display, so that a mistake
// is reported on any terminal and no device is touched. Null after a problem, told on stderr.
// *status says why there is no session: a bad file or usage, or a store that failed.
std::unique_ptr<StationSession> MakeSession(const StationWindowOptions& options, int* status) {
  *status = kStationExitUsage;
  std::string error;
  // The engine's threads wait on the real clock, never on one tied to the window's event loop.
  std::unique_ptr<Link> link = MakeLink(options.link, MakeRealClock(), &error);
  if (link == nullptr) {
    std::cerr << "pellar-station: " << EscapeForTerminal(error) << '\n';
    return nullptr;
  }
  std::optional<StationProfile> profile;
  std::string list;
  std::vector<DevicePair> matches;
  std::vector<StationPort> ports;
  std::optional<BundleRun> bundle;
  if (!ChooseLine(options, link->codec(), &profile, &list, &matches, &ports, &bundle)) return nullptr;
  std::string record = options.record_path;
  if (record.empty() && profile) record = profile->record;
  if (record.empty()) record = DefaultRecordPath(&error);
  const std::string metrics_text = !options.metrics.empty() ? options.metrics : profile ? profile->metrics : "";
  std::optional<MetricsAddress> metrics;
  if (!metrics_text.empty() && !(metrics = ParseMetricsAddress(metrics_text, &error))) {
    std::cerr << "pellar-station: --metrics: " << EscapeForTerminal(error) << '\n';
    return nullptr;
  }
  SetupFailure failure = SetupFailure::kProfile;
  std::optional<StationSetup> setup =
      record.empty()
          ? std::nullopt
          : PrepareStation(profile ? &*profile : nullptr, options.store, &error, &failure,
                           SayAndWaitForStore(std::cerr, "pellar-station: ", "asking again every few seconds",
                                              link->clock(), [] { return FirstQuitSignal() != 0; }));
  if (!setup && FirstQuitSignal() != 0) {
    *status = 128 + FirstQuitSignal();
    return nullptr;
  }
  if (!setup) {
    std::cerr << "pellar-station: " << EscapeForTerminal(error) << '\n';
    // A store that is away or read-only is no bad file or usage, as pellar-cli tells it.
    if (failure == SetupFailure::kStore) *status = kStationExitFailed;
    return nullptr;
  }
  std::optional<RecordedRelease> release;
  if (bundle) {
    release = bundle->Recorded();
    release->allowed_older = options.allow_older;
    if (!AdmitRelease(*setup->store, *release, options.allow_older, &error)) {
      std::cerr << "pellar-station: " << EscapeForTerminal(error) << '\n';
      return nullptr;
    }
  }
  auto session = std::make_unique<StationSession>(std::move(link), ports, record, matches);
  session->SetStoreLocation(options.store);
  session->SetBundleTrust(options.keys_folder, options.allow_older);
  session->UseStore(std::move(*setup), std::move(profile));
  if (metrics && !session->ServeMetrics(*metrics, &error)) {
    std::cerr << "pellar-station: " << EscapeForTerminal(error) << '\n';
    return nullptr;
  }
  if (bundle || !list.empty()) {
    std::vector<std::string> problems;
    if (bundle) session->UseRelease(std::move(*release), bundle->manifest().max_units, bundle->Shown());
    const bool chosen = bundle ? session->UseUpdate(std::move(bundle->update), &problems)
                               : session->ChooseList(list, &problems);
    if (!chosen) {
      std::cerr << "pellar-station: the update list cannot be sent:\n";
      for (const std::string& problem : problems) std::cerr << "  " << EscapeForTerminal(problem) << '\n';
      return nullptr;
    }
  }
  // The first pair given is flashed from the start; the others are offered in the window.
  if (!matches.empty() && !session->ChooseMatch(matches.front(), &error)) {
    std::cerr << "pellar-station: " << EscapeForTerminal(error) << '\n';
    return nullptr;
  }
  return session;
}

}  // namespace
}  // namespace pellar

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // the locale names the default wire encoding
  int status = pellar::kStationExitOk;
  std::optional<pellar::StationWindowOptions> options = pellar::ParseStationOptions(
      std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, &status);
  if (!options) return status;
  pellar::CatchQuitSignals();  // before the store hears of this run
  std::unique_ptr<pellar::StationSession> session = pellar::MakeSession(*options, &status);
  if (session == nullptr) return status;
  // Stopped while it started: the run ends as a stop does (its reserve given back), no window.
  if (const int early = pellar::FirstQuitSignal(); early != 0) {
    session->Finish();
    return 128 + early;
  }

  // Qt's own options are not taken from the command line; its environment variables still apply.
  int toolkit_argc = 1;
  QApplication application(toolkit_argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  pellar::StationWindow window(*session);
  pellar::QuitSignal quit;
  QObject::connect(&quit, &pellar::QuitSignal::Received, &window, &pellar::StationWindow::StopAndClose);
  window.show();
  status = QApplication::exec() == 0 ? pellar::kStationExitOk : pellar::kStationExitFailed;
  // Nothing is lost: what the record never took goes to stderr, whole.
  const std::vector<std::string> unwritten = session->Finish();
  if (!unwritten.empty()) {
    std::cerr << "pellar-station: " << unwritten.size() << " lines could not be written to the record \""
              << session->record_path() << "\"; here they are, whole:\n";
    for (const std::string& line : unwritten) std::cerr << line << '\n';
    return pellar::kStationExitRecordIncomplete;
  }
  // Ended by a signal: the status a shell expects of that signal, as pellar-cli gives it.
  return quit.Number() != 0 ? 128 + quit.Number() : status;
}
