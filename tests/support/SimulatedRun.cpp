#include "SimulatedRun.h"

#include "SerialPortMapping.h"
#include "configuration/ConfigurationPanelActions.h"
#include "model/StationSettings.h"
#include "station/BaudRates.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/Waiting.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

using simulator::SensorConfig;
using simulator::SimulatedSensor;

namespace {

constexpr station::BaudRate SerialBaudRate = station::BaudRate::Baud115200;
constexpr int SerialPortBase = 10; // sensor n is on serial port 10 + n

} // namespace

QByteArrayList dataRowsOf(const QString& path) {
    QByteArrayList lines = readFile(path).split('\n');
    const auto captions = std::find_if(lines.cbegin(), lines.cend(), [](const QByteArray& line) {
        return line.startsWith("Date\tTime\t");
    });
    if (captions == lines.cend())
        return {};
    lines = lines.mid(captions - lines.cbegin() + 1);
    lines.removeAll(QByteArray());
    return lines;
}

std::unique_ptr<SimulatedSensor> startSensor(SensorConfig config) {
    auto sensor = std::make_unique<SimulatedSensor>(std::move(config));
    QString error;
    if (!sensor->start(&error))
        qFatal("simulated sensor does not start: %s", qPrintable(error));
    return sensor;
}

void onRequest(QObject* context, SimulatedSensor& sensor, int requests,
               std::function<void()> action) {
    auto done = std::make_shared<bool>(false);
    QObject::connect(&sensor, &SimulatedSensor::requestReceived, context,
                     [&sensor, requests, done, action = std::move(action)] {
                         if (!*done && sensor.engine().requestsReceived() >= requests) {
                             *done = true;
                             action();
                         }
                     });
}

namespace {

// Sensor n's section: "Line n", enabled, reached as `link` says.
QByteArray sensorSection(int n, const QString& link) {
    return QStringLiteral("[Sensor %1]\r\nSensorname = \"Line %1\"\r\nSensor Enable = 1\r\n%2"
                          "delta C Tolerance = 10\r\n")
        .arg(n)
        .arg(link)
        .toUtf8();
}

QByteArray tcpSensorSection(int n, quint16 port) {
    return sensorSection(n, QStringLiteral("Communication Protocol = 1\r\nIP Address = "
                                           "\"127.0.0.1\"\r\nPort Number = \"%1\"\r\n")
                                .arg(port));
}

QByteArray serialSensorSection(int n, int comPort) {
    return sensorSection(n, QStringLiteral("Communication Protocol = 0\r\nCommunication Port = "
                                           "%1\r\nBaudrate = %2\r\n")
                                .arg(comPort)
                                .arg(int(SerialBaudRate)));
}

QString writeConfigurationFile(const QString& path, QByteArray text, const QString& dataDirectory,
                               RecordMode mode, int interval, int count,
                               const QList<int>& savedItems) {
    text += QStringLiteral("[Output File Configuration]\r\nSave data to file = 1\r\n"
                           "Output Directory = \"%1\"\r\nFilename Automatically = 1\r\n")
                .arg(dataDirectory)
                .toUtf8();
    for (int item : savedItems)
        text += QStringLiteral("Save DATA%1 to file = 1\r\n").arg(item).toUtf8();
    text +=
        QStringLiteral("[Record Mode Configuration]\r\nSelect data recording mode = %1\r\n"
                       "Select record time interval = %2\r\nSelect values to be recorded = %3\r\n")
            .arg(int(mode))
            .arg(interval)
            .arg(count)
            .toUtf8();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write the configuration %s", qPrintable(path));
    return path;
}

} // namespace

QString writeRunConfiguration(const QString& path, const QList<quint16>& tcpPorts,
                              const QString& dataDirectory, RecordMode mode, int interval,
                              int count, const QList<int>& savedItems) {
    QByteArray text;
    for (qsizetype i = 0; i < tcpPorts.size(); ++i)
        text += tcpSensorSection(int(i + 1), tcpPorts[i]);
    return writeConfigurationFile(path, text, dataDirectory, mode, interval, count, savedItems);
}

QString writeRunConfiguration(const QString& path, const QString& programDirectory,
                              const std::vector<SimulatedSensor*>& sensors,
                              const QString& dataDirectory, RecordMode mode, int interval,
                              int count, const QList<int>& savedItems) {
    QByteArray text;
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const int n = int(i + 1);
        const SimulatedSensor& sensor = *sensors[i];
        if (sensor.ptyPath().isEmpty()) {
            text += tcpSensorSection(n, sensor.tcpPort());
            continue;
        }
        mapSerialPort(programDirectory, SerialPortBase + n, sensor.ptyPath());
        text += serialSensorSection(n, SerialPortBase + n);
    }
    return writeConfigurationFile(path, text, dataDirectory, mode, interval, count, savedItems);
}

SensorThread::SensorThread() : m_context(std::make_unique<QObject>()) {
    m_thread.setObjectName(QStringLiteral("sensors"));
    m_context->moveToThread(&m_thread);
    m_thread.start();
    // A device has a processor of its own: the thread is served before the station's and the
    // other tests' where the system lets it (as root; otherwise it keeps the usual share).
    run([] { ::setpriority(PRIO_PROCESS, id_t(::gettid()), DevicePriority); });
}

SensorThread::~SensorThread() {
    m_thread.quit();
    m_thread.wait();
}

void SensorThread::run(const std::function<void()>& work) {
    QMetaObject::invokeMethod(m_context.get(), work, Qt::BlockingQueuedConnection);
}

SimulatedRun::SimulatedRun() = default;

SimulatedRun::~SimulatedRun() {
    onSensorThread([this] { m_sensors.clear(); });
    m_sensorThread.reset();
}

void SimulatedRun::putSensorsOnAThreadOfTheirOwn() {
    if (!m_sensorThread)
        m_sensorThread = std::make_unique<SensorThread>();
}

void SimulatedRun::onSensorThread(const std::function<void()>& work) {
    if (m_sensorThread)
        m_sensorThread->run(work);
    else
        work();
}

bool SimulatedRun::start() {
    if (!testStation.start() || !QDir().mkpath(dataDirectory()))
        return false;
    ui::OutputFilePanel* output = window.panels.outputFilePanel();
    output->saveToFile->setValue(1);
    output->nameManual->setValue(0);
    output->nameAuto->setValue(1);
    output->directory->setText(dataDirectory());
    output->extension->setText(QStringLiteral("dat"));
    for (int item = 1; item <= station::DataItemCount; ++item)
        output->saveDataOf(item)->setValue(item == 4 || item == 5 || item == 14 ? 1 : 0);
    for (int n = 1; n <= station::SensorCount; ++n)
        window.panels.sensorSub(n)->enable->setValue(0);
    setRecordMode(Counted, 0, 3);
    return true;
}

QString SimulatedRun::dataDirectory() const {
    return testStation.programDirectory() + QStringLiteral("/data");
}

QString SimulatedRun::dataFile(int n) const {
    return dataDirectory() + QStringLiteral("/_Line %1.dat").arg(n);
}

SimulatedSensor& SimulatedRun::addSensor(int n, SensorConfig::Transport transport,
                                         SensorConfig config) {
    config.transport = transport;
    // A serial sensor's bytes come at the line's pace, a UART's piece at a time.
    config.baud =
        transport == SensorConfig::Transport::Pty ? station::baudRateOf(SerialBaudRate) : 0;
    config.identification = QStringLiteral("SIM %1").arg(n);
    config.seed = quint32(n);
    onSensorThread([&] { m_sensors.emplace_back(n, startSensor(config)); });
    SimulatedSensor& sensor = *m_sensors.back().second;

    ui::SensorSubPanel* sub = window.panels.sensorSub(n);
    sub->enable->setValue(1);
    sub->name->setText(QStringLiteral("Line %1").arg(n));
    sub->deltaCTol->setValue(config.tolerance);
    if (transport == SensorConfig::Transport::Tcp) {
        sub->protocol->setValue(station::LinkKind::Tcp);
        sub->ipAddress->setText(QStringLiteral("127.0.0.1"));
        sub->portNumber->setText(QString::number(sensor.tcpPort()));
    } else {
        const int port = SerialPortBase + n;
        sub->protocol->setValue(station::LinkKind::Rs232);
        sub->comPort->setValue(port);
        sub->baudRate->setValue(SerialBaudRate);
        // A sensor that comes back on a new terminal is found again through its link.
        mapSerialPort(model.settingsDirectory(), port,
                      config.ptyLink.isEmpty() ? sensor.ptyPath() : config.ptyLink);
    }
    configuration::RefreshConfigurationState(window);
    return sensor;
}

void SimulatedRun::removeSensorLater(int n) {
    QTimer::singleShot(0, window.panels.mainWindow(), [this, n] {
        onSensorThread(
            [&] { std::erase_if(m_sensors, [n](const auto& entry) { return entry.first == n; }); });
    });
}

int SimulatedRun::streamedFramesSent(int n) {
    int sent = 0;
    onSensorThread([&] {
        for (const auto& [number, sensor] : m_sensors)
            if (number == n)
                sent = sensor->streamedFramesSent();
    });
    return sent;
}

void SimulatedRun::saveValue(station::DataItem item) {
    window.panels.outputFilePanel()->saveDataOf(static_cast<int>(item))->setValue(1);
}

void SimulatedRun::setReconnectSeconds(int seconds) {
    QSettings settings(model::StationSettings::filePath(model.settingsDirectory()),
                       QSettings::IniFormat);
    settings.setValue(QLatin1String(model::StationSettings::ReconnectSecondsKey), seconds);
}

void SimulatedRun::setRecordMode(RecordMode mode, int interval, int count) {
    ui::RecordModePanel* record = window.panels.recordModePanel();
    record->mode->setValue(mode);
    record->interval->setValue(interval);
    record->count->setValue(count);
}

void SimulatedRun::run() {
    menu().runStart->trigger();
    waitForRunEnd();
}

bool SimulatedRun::waitForRunEnd() {
    // What the run tells as it ends is shown from the event loop, after its end.
    return ui::waitUntil(
        [this] {
            return model.runState() == station::RunState::Idle &&
                   testStation.workstation().questions.open() == 0;
        },
        ui::Deadline::in(RunPatience));
}

bool SimulatedRun::noDataShown(int n) {
    ui::SensorDisplayPanel* display = window.panels.sensorDisplay(n);
    return display->noData->isVisibleTo(display) &&
           window.panels.overview(n)->noData->isVisibleTo(window.panels.overview(n));
}
