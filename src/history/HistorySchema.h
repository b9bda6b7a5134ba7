#pragma once

#include "station/Failure.h"
#include "station/RunStatistics.h"

#include <QString>
#include <array>

class QSqlDatabase;

// The tables of the run history, versioned: the program creates them in an empty database and
// brings an older one up to date, one step per version, under a lock so that stations starting
// together do it once.
namespace history {

// Version 1: runs, their parameters, sensors and alarms. Version 2: the import's record of the
// files it took, and the indexes of the questions asked (a sensor's runs, a parameter's runs,
// the open runs of a machine).
constexpr int SchemaVersion = 2;

enum class Dialect { Sqlite, Postgres };
Dialect dialectOf(const QSqlDatabase& database);

// The figures a run's sensor keeps in columns of their own, for the questions and the trends;
// every other figure stays in its summary text.
constexpr std::array<station::SummaryKey, 6> QueriedFigures = {
    station::SummaryKey::Count,
    station::SummaryKey::DeltaCMean,
    station::SummaryKey::Cpk,
    station::SummaryKey::Ppk,
    station::SummaryKey::OutOfTolerancePercent,
    station::SummaryKey::Alarms};
constexpr int QueriedFigureCount = int(QueriedFigures.size());
// The column of a queried figure: "fig_" and its key name in lower case.
QString figureColumn(station::SummaryKey key);

// The version the database holds (0: none of the tables).
station::Result<int> schemaVersion(QSqlDatabase& database);
// Brings the tables up to `version` (SchemaVersion unless a test builds an old one). A database of
// a newer version than this program knows is refused.
station::Done upgradeSchema(QSqlDatabase& database, int version = SchemaVersion);

} // namespace history
