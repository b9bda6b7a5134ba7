#pragma once

#include "monitoring/DataFileRows.h"
#include "station/Measurement.h"

#include <QString>

namespace model {
class StationModel;
}

namespace monitoring {

// The data files of a run: one per active sensor, created with its header at the run's start and
// then appended to, one whole row per measurement.
class DataFiles {
public:
    // Creates the data file of every active sensor and writes its header. True when all were
    // created (or saving is off); false at the first that cannot be created, whose path is then
    // failedPath() and the system's reason failureReason().
    [[nodiscard]] bool create(const model::StationModel& model);
    QString failedPath() const { return m_failedPath; }
    QString failureReason() const { return m_failureReason; }

    // Appends the measurement's row to its sensor's data file, opening and closing it, so the
    // file on disk is complete after every row. A file that cannot be opened loses this row only.
    void append(const model::StationModel& model, const station::Measurement& measurement) const;

private:
    QString m_failedPath;
    QString m_failureReason;
};

} // namespace monitoring
