#include "station/StationState.h"

#include <algorithm>

namespace station {

QString slotLabel(int sensor) {
    Q_ASSERT(sensor >= 1 && sensor <= SensorCount);
    return QStringLiteral("Sensor %1").arg(sensor);
}

const std::array<QString, DataItemCount>& dataItemCaptions() {
    static const std::array<QString, DataItemCount> captions = {
        QStringLiteral("Red"),      QStringLiteral("Green"),   QStringLiteral("Blue"),
        QStringLiteral("X s"),      QStringLiteral("Y i"),     QStringLiteral("INT M"),
        QStringLiteral("Color"),    QStringLiteral("Raw Red"), QStringLiteral("Raw Green"),
        QStringLiteral("Raw Blue"), QStringLiteral("Temp"),    QStringLiteral("Group"),
        QStringLiteral("Trigger"),  QStringLiteral("Delta C"), QStringLiteral("Free"),
        QStringLiteral("Free")};
    return captions;
}

qint32 portNumberOf(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' ||
                               text[i] == u'\r' || text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    constexpr qint64 Limit = qint64{INT32_MAX} + 1;
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(value * 10 + (text[i].unicode() - u'0'), Limit);
    return static_cast<qint32>(negative ? -value : std::min<qint64>(value, INT32_MAX));
}

} // namespace station
