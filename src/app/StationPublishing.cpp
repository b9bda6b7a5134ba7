#include "app/StationPublishing.h"

#include "model/StationSettings.h"
#include "station/StationTexts.h"
#include "ui/toolkit/Waiting.h"
#include "window/StationWindow.h"

#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QSysInfo>

namespace app {

using publish::Publisher;

namespace {

constexpr int StatusRefreshMs = 250;

// How the sensor is reached: "COM5" or "host:port".
QString linkText(const station::LinkSettings& link) {
    if (link.linkKind == station::LinkRs232)
        return QStringLiteral("COM%1").arg(link.comPort);
    if (link.linkKind == station::LinkTcp)
        return QStringLiteral("%1:%2")
            .arg(link.serverName)
            .arg(station::portNumberOf(link.portNumber));
    return {};
}

// A file named in the settings, relative to the settings file's directory.
void resolveFile(QString& path, const QDir& directory) {
    if (!path.isEmpty())
        path = QDir::cleanPath(directory.absoluteFilePath(path));
}

} // namespace

StationPublishing::StationPublishing(window::StationWindow& model) : m_model(model) {
    m_statusRefresh.setSingleShot(true);
    QObject::connect(&m_statusRefresh, &QTimer::timeout, &m_publisher, [this] { showStatus(); });
    QObject::connect(&m_publisher, &Publisher::stateChanged, &m_publisher,
                     [this] { showStatus(); });
}

StationPublishing::~StationPublishing() {
    m_model.removeListener(this);
}

bool StationPublishing::start(const std::optional<QString>& brokerOverride) {
    const QString settingsPath = model::StationSettings::filePath(m_model.settingsDirectory);
    QSettings file(settingsPath, QSettings::IniFormat);
    publish::MqttSettingsReading reading =
        publish::readMqttSettings(file, QSysInfo::machineHostName(), brokerOverride);
    QStringList problems = reading.problems;
    publish::MqttSettings& settings = reading.settings;
    if (problems.isEmpty() && !settings.enabled)
        return true; // not asked for: the station is as it always was
    if (problems.isEmpty()) {
        const QDir directory(m_model.settingsDirectory);
        for (QString* path :
             {&settings.passwordFile, &settings.caFile, &settings.certFile, &settings.keyFile})
            resolveFile(*path, directory);
        Publisher::Timing timing;
        timing.stopGrace = EndGrace;
        m_publisher.setTiming(timing);
        const QString problem = m_publisher.start(settings);
        if (!problem.isEmpty())
            problems = problem.split(u'\n');
    }
    if (!problems.isEmpty()) {
        m_problem =
            QStringLiteral("settings problem in %1").arg(QDir::toNativeSeparators(settingsPath));
        showStatus();
        m_model.popups().message(
            station::PopupTitle::Attention,
            QStringLiteral("Measurements are not published: the publishing settings in\n%1\n"
                           "need correcting:\n%2")
                .arg(QDir::toNativeSeparators(settingsPath), problems.join(u'\n')));
        return false;
    }
    m_model.addListener(this);
    showStatus();
    return true;
}

void StationPublishing::end() {
    m_model.removeListener(this);
    if (m_publisher.state() == Publisher::State::Off)
        return;
    const ui::Deadline deadline = ui::Deadline::in(std::chrono::duration<double>(EndGrace).count());
    // A first connection about to come still gets what waits, "offline" last.
    ui::waitUntil([this] { return m_publisher.state() != Publisher::State::Connecting; }, deadline);
    m_publisher.stop();
    ui::waitUntil([this] { return m_publisher.state() == Publisher::State::Off; }, deadline);
}

void StationPublishing::measurementTaken(const station::Measurement& measurement) {
    publish::MeasurementMessage message;
    message.time = QDateTime::fromMSecsSinceEpoch(measurement.takenMs, Qt::UTC);
    message.sensor = measurement.sensor;
    message.name = m_model.sensor(measurement.sensor).sensorName;
    message.record = measurement.record;
    message.tolerance = measurement.tolerance;
    message.outOfTolerance = measurement.outOfTolerance;
    message.values = measurement.values.items;
    message.setXs = measurement.setXs;
    message.setYi = measurement.setYi;
    message.setIntM = measurement.setIntM;
    m_publisher.publishMeasurement(message);
    if (m_publisher.droppedMeasurements() != m_shownDrops)
        showStatusLater();
}

void StationPublishing::sensorLinkChanged(int sensor) {
    const station::SensorState& s = m_model.sensor(sensor);
    publish::SensorStateMessage message;
    message.sensor = sensor;
    message.state = s.linkState;
    message.identification = s.identification;
    message.link = linkText(s.link);
    m_publisher.publishSensorState(message);
}

void StationPublishing::runChanged() {
    const bool underWay = m_model.runLooping();
    const bool paused = m_model.runState == station::RunState::Paused;
    if (underWay && !paused && m_runFiles.isEmpty() && m_runParameters.isEmpty()) {
        // The run's start: what it records stays the same until its end.
        for (int p = 1; p <= station::ProductParameterCount; ++p)
            if (m_model.productParameter(p).enabled)
                m_runParameters.insert(p, m_model.productParameter(p).value);
        for (int n = 1; n <= station::SensorCount; ++n)
            if (m_model.saveData && m_model.sensor(n).active)
                m_runFiles.insert(n, m_model.sensor(n).dataFileName);
    }
    publish::RunMessage message;
    message.state = !underWay ? publish::RunState::Stopped
                    : paused  ? publish::RunState::Paused
                              : publish::RunState::Running;
    message.mode = static_cast<int>(m_model.recordMode);
    message.intervalSeconds = m_model.recordInterval;
    message.parameters = m_runParameters;
    message.files = m_runFiles;
    for (auto it = m_runFiles.cbegin(); it != m_runFiles.cend(); ++it)
        message.lostRows.insert(it.key(), m_model.sensor(it.key()).lostRows);
    m_publisher.publishRun(message);
    if (!underWay) {
        m_runFiles.clear();
        m_runParameters.clear();
    }
}

void StationPublishing::showStatusLater() {
    if (!m_statusRefresh.isActive())
        m_statusRefresh.start(StatusRefreshMs);
}

void StationPublishing::showStatus() {
    m_shownDrops = m_publisher.droppedMeasurements();
    const QString state =
        m_problem.isEmpty() ? m_publisher.stateText() : QStringLiteral("off (%1)").arg(m_problem);
    m_statusText =
        QStringLiteral("Publishing: %1 | measurements dropped: %2").arg(state).arg(m_shownDrops);
    if (ui::MainPanel* window = m_model.panels.mainWindow())
        window->statusText("MAINP_PUBLISHING")->setText(m_statusText);
}

} // namespace app
