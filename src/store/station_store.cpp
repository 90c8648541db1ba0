#include "store/station_store.h"

#include <filesystem>
#include <functional>

#include "store/factory_station_store.h"
#include "store/postgres_database.h"
#include "store/schema_migrations.h"

namespace pellar {
namespace {

// A station on a SQLite file: connected, nothing waiting, no reserve.
class PlainStatus : public StationStoreStatus {
 public:
  StationStoreState State() const override { return {}; }
};

const PlainStatus kPlainStatus;

std::string FileNamePart(const std::string& station) {
  std::string name;
  for (char c : station)
    name += std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.' ? c : '_';
  // Names that differ only in what was replaced must not share an outbox.
  if (name != station || name.empty()) name += "-" + std::to_string(std::hash<std::string>{}(station) % 1000000);
  return name;
}

}  // namespace

std::string OutboxLocation(const std::string& station) {
  return (std::filesystem::path(DefaultStoreLocation()).parent_path() / ("outbox-" + FileNamePart(station) + ".db"))
      .string();
}

StationStore OpenStationStore(const std::string& location, const std::string& station, int reserve, std::string* error,
                              StoreCreation creation) {
  if (!IsPostgresLocation(location)) return {OpenUnitStore(location, error, creation), &kPlainStatus};
  std::string problem;
  std::unique_ptr<PostgresDatabase> database = PostgresDatabase::Open(location, &problem);
  // A server that is away now is no reason not to start: the outbox and its reserve carry on.
  if (database == nullptr || (database->connected() && !CheckFactorySchema(*database, &problem))) {
    if (error != nullptr) *error = "cannot open the unit store " + DescribeStoreLocation(location) + ": " + problem;
    return {};
  }
  std::unique_ptr<Outbox> outbox = Outbox::Open(OutboxLocation(station), error);
  if (outbox == nullptr) return {};
  auto store = std::make_unique<FactoryStationStore>(std::make_unique<SqlUnitStore>(std::move(database)),
                                                     std::move(outbox), reserve > 0 ? reserve : kDefaultReserve);
  const StationStoreStatus* status = store.get();
  return {std::move(store), status};
}

}  // namespace pellar
