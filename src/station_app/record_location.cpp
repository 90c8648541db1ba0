/*
 * Returns the default record path: a file named for today by DayRecordName, in a pellar folder
 * under the user's writable data location, making that folder if needed. On failure it returns an
 * empty path and fills *error.
 */
#include "station_app/record_location.h"

#include <QDate>
#include <QDir>
#include <QStandardPaths>

#include "station_app/unit_text.h"

namespace pellar {

std::string DefaultRecordPath(std::string* error) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  const QString folder = data + QStringLiteral("/pellar");
  if (data.isEmpty() || !QDir().mkpath(folder)) {
    *error = "the folder for the record, \"" + folder.toStdString() + "\", cannot be made; give a file with --record";
    return {};
  }
  const QDate today = QDate::currentDate();
  return (folder + QLatin1Char('/')).toStdString() + DayRecordName(today.year(), today.month(), today.day());
}

}  // namespace pellar
