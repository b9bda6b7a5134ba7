#include "station/LinkText.h"

namespace station {

QString linkText(const LinkSettings& link) {
    if (link.linkKind == LinkKind::Rs232)
        return QStringLiteral("COM%1").arg(link.comPort);
    if (link.linkKind == LinkKind::Tcp)
        return QStringLiteral("%1:%2").arg(link.serverName).arg(portNumberOf(link.portNumber));
    return {};
}

} // namespace station
