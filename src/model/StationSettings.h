#pragma once

#include <QHash>
#include <QString>

namespace model {

// Settings of this installation that belong to no configuration: the device behind each serial
// port number and the password that unlocks a station nobody has set one for. They live in one
// small INI file in the program directory; a missing file or key means the default.
class StationSettings {
public:
    static constexpr auto FileName = "Tintavo5Station.ini";
    static constexpr auto BuiltInDefaultPassword = "7315962848";

    // Reads the settings file of programDirectory, once.
    static StationSettings load(const QString& programDirectory);

    // The device that serial port number n (1 = the first port) opens: the [SerialPorts] key
    // COM<n>, else the platform's own name for that port.
    QString serialDevice(int portNumber) const;
    // [Password] DefaultPassword.
    QString defaultPassword() const { return m_defaultPassword; }

    static QString filePath(const QString& programDirectory);
    static QString platformSerialDevice(int portNumber);

private:
    QHash<int, QString> m_serialDevices; // [SerialPorts] COM<n>
    QString m_defaultPassword;
};

} // namespace model
