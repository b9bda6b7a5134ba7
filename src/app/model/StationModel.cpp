#include "app/model/StationModel.h"

#include <QSerialPort>
#include <QTcpSocket>
#include <algorithm>

namespace station {

LinkSlot::LinkSlot() = default;
LinkSlot::~LinkSlot() = default;

QString StationModel::slotLabel(int sensor) {
    Q_ASSERT(sensor >= 1 && sensor <= SensorCount);
    return QStringLiteral("Sensor %1").arg(sensor);
}

} // namespace station
