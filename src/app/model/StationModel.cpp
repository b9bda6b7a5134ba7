#include "app/model/StationModel.h"

#include <QSerialPort>
#include <QTcpSocket>
#include <algorithm>

namespace station {

LinkSlot::LinkSlot() = default;
LinkSlot::~LinkSlot() = default;

bool holdsForbiddenCharacter(const QString& text) {
    static const QString forbidden = QStringLiteral("/\\:.*?\"<>|");
    return std::any_of(text.begin(), text.end(), [](QChar c) { return forbidden.contains(c); });
}

QString StationModel::slotLabel(int sensor) {
    Q_ASSERT(sensor >= 1 && sensor <= SensorCount);
    return QStringLiteral("Sensor %1").arg(sensor);
}

} // namespace station
