#include "station/StationState.h"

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

} // namespace station
