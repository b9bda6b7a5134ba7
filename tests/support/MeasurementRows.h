#pragma once

#include "SensorEngine.h"
#include "station/StationState.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The sixteen values of a data-file row that records every value (date, time, then Red to
// Free 2), or nothing when the row holds another number of columns.
inline std::optional<simulator::SensorEngine::MeasurementValues>
measurementOfRow(const QByteArray& row) {
    const QByteArrayList fields = row.trimmed().split('\t');
    if (fields.size() != 2 + station::DataItemCount)
        return std::nullopt;
    simulator::SensorEngine::MeasurementValues values{};
    for (int i = 0; i < station::DataItemCount; ++i)
        values[i] = static_cast<qint16>(fields[2 + i].toInt());
    return values;
}

// Frames missing between two rows of a data file: the first frame counter skipped, how many, and
// the row (from 0) that follows them.
struct MissingFrames {
    quint16 first = 0;
    int count = 0;
    qsizetype beforeRow = 0;
};

// The frames missing between the first and the last whole-frame row of a data file that records
// every value (its frame counters, wrapping at 16 bits, must follow each other). Rows that are
// not one whole frame are passed over here.
inline std::vector<MissingFrames> missingFramesOf(const QByteArrayList& rows) {
    std::vector<MissingFrames> missing;
    std::optional<quint16> previous;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto measurement = measurementOfRow(rows[i]);
        if (!measurement || !simulator::SensorEngine::isWholeMeasurement(*measurement))
            continue;
        const quint16 sequence = simulator::SensorEngine::sequenceOf(*measurement);
        if (previous && sequence != quint16(*previous + 1))
            missing.push_back({quint16(*previous + 1), quint16(sequence - *previous - 1), i});
        previous = sequence;
    }
    return missing;
}

// What is wrong with sensor n's data file: rows that are not one whole frame, and frames missing
// between its first and its last row, each with its place.
inline QStringList rowFaultsOf(int n, const QByteArrayList& rows) {
    QStringList faults;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto measurement = measurementOfRow(rows[i]);
        if (!measurement || !simulator::SensorEngine::isWholeMeasurement(*measurement))
            faults << QStringLiteral("sensor %1: row %2 of %3 is not one whole frame: %4")
                          .arg(n)
                          .arg(i + 1)
                          .arg(rows.size())
                          .arg(QString::fromLatin1(rows[i].trimmed()));
    }
    for (const MissingFrames& gap : missingFramesOf(rows))
        faults << QStringLiteral("sensor %1: %2 frames missing (%3 to %4) before row %5 of %6, "
                                 "written at %7")
                      .arg(n)
                      .arg(gap.count)
                      .arg(gap.first)
                      .arg(quint16(gap.first + gap.count - 1))
                      .arg(gap.beforeRow + 1)
                      .arg(rows.size())
                      .arg(QString::fromLatin1(rows[gap.beforeRow].left(19)));
    return faults;
}
