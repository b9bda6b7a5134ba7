#include "monitoring/DataFileRows.h"

#include <array>
#include <charconv>

namespace monitoring {

using station::DataItemCount;

namespace {

// Texts are written as UTF-8; names and parameters within ASCII come out byte for byte.
QByteArray bytes(const QString& text) {
    return text.toUtf8();
}
QByteArray number(qint64 value) {
    return QByteArray::number(value);
}

bool isColumn(const ColumnSet& columns, int item) {
    return columns.at(item - 1);
}

} // namespace

QByteArray dataFileTimeStamp(const QDateTime& written) {
    return bytes(written.toString(QStringLiteral("MM-dd-yyyy\tHH:mm:ss\t")));
}

QByteArray dataFileRowAfterStamp(const station::MeasurementValues& values,
                                 const ColumnSet& columns) {
    // Written into one buffer on the stack: a fast line writes thousands of rows a second.
    // Sixteen numbers of at most six characters, their tabs and the line end fit.
    std::array<char, DataItemCount * 7 + 2> text;
    char* at = text.data();
    for (int item = 1; item <= DataItemCount; ++item) {
        if (!isColumn(columns, item))
            continue;
        at = std::to_chars(at, text.data() + text.size(), values.items.at(item - 1)).ptr;
        // The last item closes the row without a tab of its own.
        if (item < DataItemCount)
            *at++ = '\t';
    }
    *at++ = '\r';
    *at++ = '\n';
    return QByteArray(text.data(), at - text.data());
}

QByteArrayList dataFileHeaderPieces(
    const QString& sensorName,
    const std::array<station::ProductParameter, station::ProductParameterCount>& parameters,
    qint16 setXs, qint16 setYi, qint16 setIntM, const ColumnSet& columns) {
    QByteArrayList pieces;
    pieces << "\tData Monitoring Results \r\n\r\nSensor:\t" + bytes(sensorName);
    for (int p = 1; p <= station::ProductParameterCount; ++p) {
        const station::ProductParameter& parameter = parameters.at(p - 1);
        if (!parameter.enabled)
            continue;
        QByteArray piece = "\r\nParameter " + number(p) + ":\t";
        if (p >= station::FirstPromptedParameter)
            piece += bytes(parameter.prompt) + " = ";
        pieces << piece + bytes(parameter.value);
    }
    pieces << "\r\r\nSetvalue for X s = " + number(setXs);
    pieces << "\r\nSetvalue for Y i = " + number(setYi);
    pieces << "\r\nSetvalue for INT M = " + number(setIntM);
    QByteArray captions = "\r\n\r\nDate\tTime\t";
    for (int item = 1; item <= DataItemCount; ++item)
        if (isColumn(columns, item))
            captions += bytes(station::dataItemCaptions().at(item - 1)) + '\t';
    pieces << captions + "\r\n";
    return pieces;
}

QByteArray dataFileRow(const station::MeasurementValues& values, const ColumnSet& columns,
                       const QDateTime& written) {
    return dataFileTimeStamp(written) + dataFileRowAfterStamp(values, columns);
}

} // namespace monitoring
