#include "app/model/StationModel.h"

namespace station {

QString StationModel::slotLabel(int sensor) {
    Q_ASSERT(sensor >= 1 && sensor <= SensorCount);
    return QStringLiteral("Sensor %1").arg(sensor);
}

} // namespace station
