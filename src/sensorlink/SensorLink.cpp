/*
 * Holds what the serial and TCP links share: the error texts, the state with its change signal,
 * and the choice of link class from the settings. A link reports its progress through setState,
 * while closing goes through resetState and stays silent.
 */
#include "sensorlink/SensorLink.h"

#include "sensorlink/SerialLink.h"
#include "sensorlink/TcpLink.h"
#include "station/BaudRates.h"

namespace sensorlink {

QString errorText(LinkError error) {
    switch (error) {
    case LinkError::None:
        return {};
    case LinkError::InvalidPort:
        return QStringLiteral("Invalid port number");
    case LinkError::PortNotOpen:
        return QStringLiteral("Port is not open");
    case LinkError::SerialIo:
        return QStringLiteral("Unknown I/0 error");
    case LinkError::NoSerialPort:
        return QStringLiteral("No serial port found");
    case LinkError::CannotOpen:
        return QStringLiteral("Cannot open port");
    case LinkError::SerialTimeout:
        return QStringLiteral("Timeout");
    case LinkError::SerialOther:
        return QStringLiteral("Unknown system error");
    case LinkError::ConnectionRefused:
        return QStringLiteral("UnableToEstablishConnection");
    case LinkError::HostNotFound:
        return QStringLiteral("FailedToConnect");
    case LinkError::TooManyConnections:
        return QStringLiteral("TooManyConversations");
    case LinkError::InvalidAddress:
        return QStringLiteral("InvalidParameter");
    case LinkError::ConnectTimeout:
        return QStringLiteral("TimeOutError ");
    case LinkError::NetworkAccess:
        return QStringLiteral("GeneralIOErr");
    case LinkError::ConnectionClosed:
        return QStringLiteral("ConnectionClosed");
    case LinkError::WriteFailed:
        return QStringLiteral("WriteFailed");
    case LinkError::NetworkNotReady:
        return QStringLiteral("NetworkSubsystemNotReady ");
    case LinkError::TcpOther:
        return QStringLiteral("Connection to server failed");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

void SensorLink::setState(State state, LinkError error) {
    // Compared before the members are overwritten. A new error in the same state also counts:
    // Failed with InvalidPort, then Failed with CannotOpen, signals twice.
    const bool changed = state != m_state || error != m_error;
    m_state = state;
    m_error = error;
    // Signalled last, so a receiver that calls state() or error() gets the new values.
    if (changed)
        Q_EMIT stateChanged(state);
}

// Clearing the error too lets a repeated failure be told again: SerialLink::open() closes first,
// so a second InvalidPort differs from Closed and None.
void SensorLink::resetState() {
    m_state = State::Closed;
    m_error = LinkError::None;
}

std::unique_ptr<SensorLink> makeSensorLink(const station::LinkSettings& settings,
                                           const QString& serialDevice) {
    switch (settings.linkKind) {
    case station::LinkKind::Rs232:
        return std::make_unique<SerialLink>(settings.comPort,
                                            settings.comPort == 0 ? QString() : serialDevice,
                                            station::baudRateOf(settings.baudRate));
    case station::LinkKind::Tcp:
        return std::make_unique<TcpLink>(settings.serverName,
                                         station::portNumberOf(settings.portNumber));
    default:
        // Callers must check for null before using the link.
        return nullptr;
    }
}

} // namespace sensorlink

#include "moc_SensorLink.cpp"
