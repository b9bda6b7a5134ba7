#include "history/RunHistory.h"

#include "model/StationModel.h"
#include "station/LinkText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSysInfo>
#include <QUuid>

namespace history {

QString stationNameOf(const QString& mqttClientId) {
    return mqttClientId.isEmpty() ? QSysInfo::machineHostName() : mqttClientId;
}

RunOrigin thisProcess(const QString& station, const QString& program) {
    RunOrigin origin;
    origin.station = station;
    origin.program = program;
    origin.host = QSysInfo::machineHostName();
    origin.pid = QCoreApplication::applicationPid();
    origin.instance = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return origin;
}

RunHistory::RunHistory(model::StationModel& model, HistoryWriter& writer, const QString& station,
                       const QString& program)
    : m_model(model), m_writer(writer), m_station(station), m_program(program) {
    m_model.addListener(this);
}

RunHistory::~RunHistory() {
    m_model.removeListener(this);
}

void RunHistory::runChanged() {
    if (m_model.runLooping() && !m_entry) {
        m_entry = beginEntry();
        m_writer.save(*m_entry);
    } else if (m_model.runState() == station::RunState::Idle && m_entry) {
        completeEntry(*m_entry);
        m_writer.save(*m_entry);
        m_entry.reset();
        m_ending.reset();
    }
}

void RunHistory::alarmRaised(int sensor, const station::RunAlarm& alarm) {
    if (!m_entry)
        return;
    for (SensorEntry& entry : m_entry->sensors)
        if (entry.slot == sensor)
            entry.alarms.push_back(alarm);
}

RunEntry RunHistory::beginEntry() const {
    RunEntry entry;
    entry.origin = thisProcess(m_station, m_program);
    entry.startMs = QDateTime::currentMSecsSinceEpoch();
    entry.mode = int(m_model.runSettings().recordMode);
    entry.interval = m_model.runSettings().recordInterval;
    entry.configuration = m_configuration;
    for (int p = 1; p <= station::ProductParameterCount; ++p) {
        const station::ProductParameter& parameter = m_model.productParameter(p);
        entry.parameters.at(p - 1) = {
            parameter.enabled, p >= station::FirstPromptedParameter ? parameter.prompt : QString(),
            parameter.value};
    }
    for (int n = 1; n <= station::SensorCount; ++n) {
        const station::SensorState& state = m_model.sensor(n);
        if (!state.inRun)
            continue;
        SensorEntry& sensor = entry.sensors.emplace_back();
        sensor.slot = n;
        sensor.name = state.sensorName;
        sensor.link = station::linkText(state.link);
        sensor.identification = state.identification;
        sensor.setXs = state.setXs;
        sensor.setYi = state.setYi;
        sensor.setIntM = state.setIntM;
        sensor.tolerance = state.deltaCTolerance;
        if (m_model.runSettings().saveData)
            sensor.dataFile = state.dataFileName;
    }
    return entry;
}

void RunHistory::completeEntry(RunEntry& entry) const {
    entry.endMs = QDateTime::currentMSecsSinceEpoch();
    if (m_ending)
        entry.ended = *m_ending;
    else if (m_model.runSettings().recordMode == station::RecordMode::Counted &&
             m_model.cycleCount() == m_model.runSettings().recordCount)
        entry.ended = RunEnd::RecordsReached;
    else
        entry.ended = RunEnd::Stopped;
    for (SensorEntry& sensor : entry.sensors) {
        const station::SensorState& state = m_model.sensor(sensor.slot);
        sensor.rowsLost = state.lostRows;
        sensor.rowsWritten =
            m_model.runSettings().saveData ? state.measurementCount - state.lostRows : 0;
        sensor.identification =
            state.identification.isEmpty() ? sensor.identification : state.identification;
        sensor.summary = station::summaryFileContents(m_model.statistics().figures(sensor.slot));
    }
}

} // namespace history
