#include "model/StationModel.h"

#include <QSerialPort>
#include <QTcpSocket>
#include <algorithm>

namespace model {

LinkSlot::LinkSlot() = default;
LinkSlot::~LinkSlot() = default;

} // namespace model
