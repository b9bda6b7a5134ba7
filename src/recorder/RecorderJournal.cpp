#include "recorder/RecorderJournal.h"

#include "model/StationModel.h"
#include "station/LinkText.h"

#include <QDir>

namespace recorder {

using station::LinkState;

QString recordModeText(station::RecordMode mode, int intervalSeconds, int count) {
    const QString every = intervalSeconds > 0 ? QStringLiteral("every %1 s").arg(intervalSeconds)
                                              : QStringLiteral("back to back");
    switch (mode) {
    case station::RecordMode::Counted:
        return QStringLiteral("mode 0: %1 records, %2").arg(count).arg(every);
    case station::RecordMode::Continuous:
        return QStringLiteral("mode 1: records %1 until stopped").arg(every);
    case station::RecordMode::Streaming:
        return QStringLiteral("mode 2: every frame the sensors send, until stopped");
    }
    // A mode the panel does not offer runs as Continuous does.
    return QStringLiteral("mode %1, run as %2")
        .arg(int(mode))
        .arg(recordModeText(station::RecordMode::Continuous, intervalSeconds, count));
}

RecorderJournal::RecorderJournal(model::StationModel& model, Line info, Line problem)
    : m_model(model), m_info(std::move(info)), m_problem(std::move(problem)) {
    m_model.addListener(this);
}

RecorderJournal::~RecorderJournal() {
    m_model.removeListener(this);
}

QString RecorderJournal::sensorTitle(int n) const {
    const station::SensorState& sensor = m_model.sensor(n);
    return QStringLiteral("sensor %1 \"%2\" (%3)")
        .arg(n)
        .arg(sensor.sensorName, station::linkText(sensor.link));
}

void RecorderJournal::measurementTaken(const station::Measurement& measurement) {
    if (m_model.sensor(measurement.sensor).lostRows != m_toldLostRows.at(measurement.sensor - 1))
        tellLostRows(measurement.sensor);
}

void RecorderJournal::tellLostRows(int n) {
    const qint64 lost = m_model.sensor(n).lostRows;
    qint64& told = m_toldLostRows.at(n - 1);
    QElapsedTimer& since = m_lostRowsTold.at(n - 1);
    if (lost <= told || (told > 0 && since.isValid() && since.elapsed() < LostRowsReportMs))
        return;
    m_problem(QStringLiteral("%1: %2 row(s) could not be written to %3")
                  .arg(sensorTitle(n))
                  .arg(lost)
                  .arg(QDir::toNativeSeparators(m_model.sensor(n).dataFileName)));
    told = lost;
    since.start();
}

void RecorderJournal::tellDataFileProblem(int n, const QString& path, const QString& reason) {
    m_problem(QStringLiteral("%1: rows are not being written to %2: %3")
                  .arg(sensorTitle(n), QDir::toNativeSeparators(path), reason));
}

void RecorderJournal::tellDataFileRecovered(int n) {
    m_info(QStringLiteral("%1: rows are written to %2 again")
               .arg(sensorTitle(n), QDir::toNativeSeparators(m_model.sensor(n).dataFileName)));
}

void RecorderJournal::sensorLinkChanged(int n) {
    const station::SensorState& sensor = m_model.sensor(n);
    LinkState& shown = m_shownLinks.at(n - 1);
    const LinkState before = std::exchange(shown, sensor.linkState);
    switch (sensor.linkState) {
    case LinkState::Connected:
        m_info(QStringLiteral("%1 %2: %3")
                   .arg(sensorTitle(n),
                        before == LinkState::Disconnected ? QStringLiteral("is back")
                                                          : QStringLiteral("connected"),
                        sensor.identification));
        break;
    case LinkState::ConnectionFailure:
        m_problem(QStringLiteral("%1 did not answer").arg(sensorTitle(n)));
        break;
    case LinkState::Disconnected:
        m_problem(QStringLiteral("%1 dropped out%2")
                      .arg(sensorTitle(n), m_model.runSettings().reconnectSeconds > 0
                                               ? QStringLiteral("; tried again every %1 s")
                                                     .arg(m_model.runSettings().reconnectSeconds)
                                               : QStringLiteral(" for the rest of the run")));
        break;
    case LinkState::Connecting:
        if (before == LinkState::Idle)
            m_info(QStringLiteral("%1 connecting").arg(sensorTitle(n)));
        break;
    case LinkState::Idle:
        break;
    }
}

void RecorderJournal::runChanged() {
    if (m_model.runLooping() && !m_started) {
        m_started = true;
        tellStart();
    } else if (!m_model.runUnderWay() && m_started) {
        m_started = false;
        tellEnd();
    }
}

void RecorderJournal::tellStart() {
    QStringList sensors;
    for (int n = 1; n <= station::SensorCount; ++n) {
        m_inRun.at(n - 1) = m_model.sensor(n).inRun;
        if (m_model.sensor(n).inRun)
            sensors << QString::number(n);
    }
    m_info(QStringLiteral("recording, %1; sensors %2; data files %3")
               .arg(recordModeText(m_model.runSettings().recordMode,
                                   m_model.runSettings().recordInterval,
                                   m_model.runSettings().recordCount),
                    sensors.join(QStringLiteral(", ")),
                    m_model.runSettings().saveData
                        ? QDir::toNativeSeparators(m_model.runSettings().outputBasePath) +
                              QStringLiteral("...")
                        : QStringLiteral("off")));
}

void RecorderJournal::tellEnd() {
    QStringList counts;
    for (int n = 1; n <= station::SensorCount; ++n) {
        const station::SensorState& sensor = m_model.sensor(n);
        if (!m_inRun.at(n - 1))
            continue;
        QString count =
            QStringLiteral("sensor %1: %2 measurements").arg(n).arg(sensor.measurementCount);
        if (m_model.runSettings().saveData)
            count += QStringLiteral(", %1 rows written, %2 lost")
                         .arg(sensor.measurementCount - sensor.lostRows)
                         .arg(sensor.lostRows);
        counts << count;
    }
    m_info(QStringLiteral("run ended: %1").arg(counts.join(QStringLiteral("; "))));
}

} // namespace recorder
