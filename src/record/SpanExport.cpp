#include "record/SpanExport.h"

#include "monitoring/DataFileRows.h"
#include "station/WholeFile.h"

#include <algorithm>

namespace record {

QByteArray spanAsDataFile(const RecordedRun& run, qint64 first, qint64 end) {
    const RecordHeader& header = run.header();
    QByteArray bytes =
        monitoring::dataFileHeaderPieces(header.sensorName, header.parameters, header.setXs,
                                         header.setYi, header.setIntM, header.columns)
            .join();
    first = std::max<qint64>(first, 0);
    end = std::min(end, run.rowCount());
    LocalSeconds stampedSecond = 0;
    QByteArray stamp;
    for (qint64 row = first; row < end; ++row) {
        const LocalSeconds second = run.rowTime(row);
        if (stamp.isEmpty() || second != stampedSecond) {
            stampedSecond = second;
            stamp = monitoring::dataFileTimeStamp(localDateTimeOf(second));
        }
        bytes += stamp + monitoring::dataFileRowAfterStamp(run.rowValues(row), header.columns);
    }
    return bytes;
}

station::Done writeSpan(const RecordedRun& run, qint64 first, qint64 end, const QString& path) {
    return station::replaceFileWhole(path, spanAsDataFile(run, first, end));
}

} // namespace record
