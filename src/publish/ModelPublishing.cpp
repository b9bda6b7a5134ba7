/*
 * Turns the station model's events into messages for the publisher and sees publishing through its
 * start and end. Once start() has registered it with the model, the event methods read the model's
 * present state and hand a message on. runChanged() notes the files, parameters and sensors of a
 * run, which the statistics and lost-rows timers then work from until the run ends. end() stops
 * listening first, then waits for the publisher or the grace timer, whichever comes first; both
 * lead to ended().
 */
#include "publish/ModelPublishing.h"

#include "model/StationModel.h"
#include "model/StationSettings.h"
#include "station/LinkText.h"

#include <QDir>
#include <QSettings>
#include <QSysInfo>

namespace publish {

namespace {

// A file named in the settings, relative to the settings file's directory.
void resolveFile(QString& path, const QDir& directory) {
    // An empty path stays empty, since made absolute it would become the directory itself. An
    // absolute path is only cleaned; "certs/../ca.pem" in /etc/station gives /etc/station/ca.pem.
    if (!path.isEmpty())
        path = QDir::cleanPath(directory.absoluteFilePath(path));
}

} // namespace

MqttSettingsReading readStationMqttSettings(const QString& settingsDirectory,
                                            const std::optional<QString>& brokerOverride) {
    QSettings file(model::StationSettings::filePath(settingsDirectory), QSettings::IniFormat);
    MqttSettingsReading reading =
        readMqttSettings(file, QSysInfo::machineHostName(), brokerOverride);
    const QDir directory(settingsDirectory);
    MqttSettings& settings = reading.settings;
    for (QString* path :
         {&settings.passwordFile, &settings.caFile, &settings.certFile, &settings.keyFile})
        resolveFile(*path, directory);
    return reading;
}

ModelPublishing::ModelPublishing(model::StationModel& model) : m_model(model) {
    m_endGrace.setSingleShot(true);
    QObject::connect(&m_endGrace, &QTimer::timeout, &m_publisher, [this] {
        // A first connection that did not come in time gets no more; a goodbye under way is
        // left to the broker's last will.
        if (m_publisher.state() == Publisher::State::Connecting)
            m_publisher.stop();
        ended();
    });
    // While ending, this waits for the first connection: end() leaves a connecting publisher
    // alone, and its next state brings the stop. Outside an ending m_whenEnded is empty and state
    // changes pass by.
    QObject::connect(&m_publisher, &Publisher::stateChanged, &m_publisher,
                     [this](Publisher::State state) {
                         if (m_whenEnded && state != Publisher::State::Connecting)
                             stopPublisher();
                     });
    QObject::connect(&m_publisher, &Publisher::stopped, &m_publisher, [this] { ended(); });
    m_statisticsTimer.setInterval(StatisticsInterval);
    QObject::connect(&m_statisticsTimer, &QTimer::timeout, &m_publisher,
                     [this] { publishStatistics(); });
    m_lostRowsPause.setSingleShot(true);
    m_lostRowsPause.setInterval(LostRowsPause);
    QObject::connect(&m_lostRowsPause, &QTimer::timeout, &m_publisher,
                     [this] { publishLostRows(); });
}

ModelPublishing::~ModelPublishing() {
    // end() removes the listener too, but an object destroyed without it must not stay registered
    // with the model.
    m_model.removeListener(this);
}

// The timing is set before the publisher starts, so that its own stop grace equals EndGrace. A
// failure's reason is returned line by line and leaves the model without this listener; with
// publishing disabled nothing is listened to either.
QStringList ModelPublishing::start(const MqttSettings& settings) {
    Publisher::Timing timing;
    timing.stopGrace = EndGrace;
    m_publisher.setTiming(timing);
    if (const station::Done started = m_publisher.start(settings); !started)
        return started.failure().reason.split(u'\n');
    if (settings.enabled)
        m_model.addListener(this);
    return {};
}

// `done` must be callable, because m_whenEnded being set is also the sign that the end is under
// way. The listener goes first, so that no further model event adds a message behind the ones that
// wait.
void ModelPublishing::end(std::function<void()> done) {
    m_model.removeListener(this);
    m_whenEnded = std::move(done);
    if (m_publisher.state() == Publisher::State::Off) {
        ended();
        return;
    }
    // Started before the stop, so that an ended() reached during stopPublisher() finds the timer
    // running and stops it; the other way round it would be left to fire later.
    m_endGrace.start(EndGrace);
    if (m_publisher.state() != Publisher::State::Connecting)
        stopPublisher();
}

// A publisher already stopping is left alone, as its stopped signal is still to lead to ended().
void ModelPublishing::stopPublisher() {
    if (m_publisher.state() == Publisher::State::Off)
        ended();
    else if (m_publisher.state() != Publisher::State::Stopping)
        m_publisher.stop();
}

void ModelPublishing::ended() {
    m_endGrace.stop();
    // The function is taken out before it is called, so it runs once even when the grace runs out
    // at 300 ms and the stopped signal comes after that.
    if (std::function<void()> done = std::exchange(m_whenEnded, {}))
        done();
}

void ModelPublishing::measurementTaken(const station::Measurement& measurement) {
    m_publisher.publishMeasurement(measurement, m_model.sensor(measurement.sensor).sensorName);
}

void ModelPublishing::sensorLinkChanged(int sensor) {
    const station::SensorState& s = m_model.sensor(sensor);
    SensorStateMessage message;
    message.sensor = sensor;
    message.state = s.linkState;
    message.identification = s.identification;
    message.link = station::linkText(s.link);
    m_publisher.publishSensorState(message);
}

void ModelPublishing::runChanged() {
    const bool underWay = m_model.runLooping();
    const bool paused = m_model.runState() == station::RunState::Paused;
    // Both maps empty means that nothing is noted for this run yet. Once either has an entry,
    // later changes, such as going on after a pause, keep what was noted at the start.
    if (underWay && !paused && m_runFiles.isEmpty() && m_runParameters.isEmpty()) {
        // The run's start: what it records stays the same until its end.
        for (int p = 1; p <= station::ProductParameterCount; ++p)
            if (m_model.productParameter(p).enabled)
                m_runParameters.insert(p, m_model.productParameter(p).value);
        for (int n = 1; n <= station::SensorCount; ++n)
            if (m_model.runSettings().saveData && m_model.sensor(n).inRun)
                m_runFiles.insert(n, m_model.sensor(n).dataFileName);
    }
    // Comes before the maps are cleared below, so that the message for a stopped run still names
    // its files and parameters.
    publishRun();
    // An inactive timer marks a new run. A pause leaves it active, so the sensor list is not made
    // again in mid-run.
    if (underWay && !m_statisticsTimer.isActive()) {
        m_runSensors.clear();
        for (int n = 1; n <= station::SensorCount; ++n)
            if (m_model.sensor(n).inRun)
                m_runSensors << n;
        m_statisticsTimer.start();
    }
    if (!underWay) {
        m_statisticsTimer.stop();
        m_lostRowsPause.stop(); // the run message above told them
        // Needs m_runSensors, so it runs before the clearing; the final figures thus follow the
        // run's last message.
        publishStatistics();    // the run's final figures
        m_runFiles.clear();
        m_runParameters.clear();
        m_runSensors.clear();
    }
}

void ModelPublishing::publishRun() {
    const bool underWay = m_model.runLooping();
    const bool paused = m_model.runState() == station::RunState::Paused;
    RunMessage message;
    message.state = !underWay ? RunState::Stopped : paused ? RunState::Paused : RunState::Running;
    message.settingUp = m_model.runState() == station::RunState::SettingUp;
    message.mode = static_cast<int>(m_model.runSettings().recordMode);
    message.intervalSeconds = m_model.runSettings().recordInterval;
    message.parameters = m_runParameters;
    message.files = m_runFiles;
    for (auto it = m_runFiles.cbegin(); it != m_runFiles.cend(); ++it)
        message.lostRows.insert(it.key(), m_model.sensor(it.key()).lostRows);
    // Every run message carries the counts, whatever caused it, so this is the state that
    // publishLostRows() compares with.
    m_publishedLostRows = message.lostRows;
    m_publisher.publishRun(message);
}

// With the pause running, a loss is left to the timer. Rows lost at 0, 200 and 700 ms give one
// message at once and one at about 1000 ms for the later two.
void ModelPublishing::rowsLost(int sensor) {
    if (m_runFiles.contains(sensor) && !m_lostRowsPause.isActive())
        publishLostRows();
}

void ModelPublishing::publishLostRows() {
    for (auto it = m_runFiles.cbegin(); it != m_runFiles.cend(); ++it) {
        // One changed count is enough, as the run message tells those of all files. When none
        // differs the pause is not started again, and the next lost row is told at once.
        if (m_model.sensor(it.key()).lostRows != m_publishedLostRows.value(it.key())) {
            publishRun();
            m_lostRowsPause.start(); // what follows soon is told together
            return;
        }
    }
}

void ModelPublishing::setStatisticsInterval(std::chrono::milliseconds interval) {
    m_statisticsTimer.setInterval(interval);
}

void ModelPublishing::publishStatistics() {
    for (int n : std::as_const(m_runSensors))
        m_publisher.publishStatistics(n, m_model.statistics().figures(n));
}

void ModelPublishing::alarmRaised(int sensor, const station::RunAlarm& alarm) {
    AlarmMessage message;
    // The alarm's time counts milliseconds since the epoch and is given in UTC: 1500 becomes
    // 00:00:01.500 on 1 January 1970.
    message.time = QDateTime::fromMSecsSinceEpoch(alarm.takenMs, Qt::UTC);
    message.sensor = sensor;
    message.record = alarm.record;
    message.rule = alarm.rule;
    message.deltaC = alarm.deltaC;
    m_publisher.publishAlarm(message);
}

} // namespace publish
