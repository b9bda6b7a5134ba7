#include "presentation/DataFileNotices.h"

#include "monitoring/RunController.h"
#include "station/StationTexts.h"
#include "ui/panels/MainPanel.h"
#include "window/StationWindow.h"

#include <QLabel>
#include <utility>

namespace presentation {

namespace {

constexpr int RefreshMs = 500;
constexpr auto StatusTextName = "MAINP_DATAFILES";

QString sensorLabel(const window::StationWindow& window, int sensor) {
    return QStringLiteral("%1 (%2)").arg(window.model().sensor(sensor).sensorName,
                                         station::slotLabel(sensor));
}

} // namespace

DataFileNotices::DataFileNotices(window::StationWindow& window, monitoring::RunController& run)
    : m_window(window), m_run(run) {
    m_refresh.setInterval(RefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &DataFileNotices::showStatus);
    connect(&m_run, &monitoring::RunController::stateChanged, this,
            [this](station::RunState state) {
                if (state == station::RunState::SettingUp)
                    runStarted();
            });
    connect(&m_run, &monitoring::RunController::dataFileProblem, this, &DataFileNotices::problem);
    connect(&m_run, &monitoring::RunController::dataFileRecovered, this,
            &DataFileNotices::recovered);
    connect(&m_run, &monitoring::RunController::finished, this, &DataFileNotices::runFinished);
}

void DataFileNotices::runStarted() {
    m_problems.clear();
    m_told.fill(false);
    m_refresh.stop();
    showStatus();
}

void DataFileNotices::problem(int sensor, const QString& path, const QString& reason) {
    m_problems.insert(sensor, {path, reason});
    m_refresh.start();
    showStatus();
    // Each file once: one that fails again later in the run is in the status line meanwhile.
    if (std::exchange(m_told.at(sensor - 1), true))
        return;
    m_window.popups().notice(
        station::PopupTitle::Attention,
        QStringLiteral("The rows of %1 are not being written to its data file\n%2:\n%3\n"
                       "The run goes on; rows that cannot be written are counted, and writing "
                       "resumes in the same file as soon as it can.")
            .arg(sensorLabel(m_window, sensor), path, reason));
}

void DataFileNotices::recovered(int sensor) {
    m_problems.remove(sensor);
    if (m_problems.isEmpty())
        m_refresh.stop();
    showStatus();
}

void DataFileNotices::runFinished(bool reachedLoop) {
    m_problems.clear();
    m_refresh.stop();
    showStatus();
    const QString summary = monitoring::lostRowsSummary(m_window.model(), m_run.dataFiles());
    if (!reachedLoop || summary.isEmpty())
        return;
    m_window.popups().notice(station::PopupTitle::Attention,
                             QStringLiteral("Rows lost in this run:\n") + summary);
}

qint64 DataFileNotices::rowsLost() const {
    qint64 lost = 0;
    for (const station::SensorState& sensor : m_window.model().sensors())
        lost += sensor.lostRows;
    return lost;
}

void DataFileNotices::showStatus() {
    const qint64 lost = rowsLost();
    QStringList parts;
    for (auto it = m_problems.cbegin(); it != m_problems.cend(); ++it)
        parts << QStringLiteral("%1 not written to %2 (%3)")
                     .arg(m_window.model().sensor(it.key()).sensorName, it->path, it->reason);
    if (parts.isEmpty() && lost > 0 && m_window.model().runUnderWay())
        parts << QStringLiteral("written again");
    if (parts.isEmpty() && lost > 0) {
        // The run has ended: whose rows were lost (the popup says when).
        QStringList sensors;
        for (const station::SensorState& sensor : m_window.model().sensors())
            if (sensor.lostRows > 0)
                sensors << QStringLiteral("%1 %2").arg(sensor.sensorName).arg(sensor.lostRows);
        parts << QStringLiteral("run ended, lost rows of ") + sensors.join(QStringLiteral(", "));
    }
    if (lost > 0)
        parts << QStringLiteral("rows lost: %1").arg(lost);
    m_statusText = parts.isEmpty()
                       ? QString()
                       : QStringLiteral("Data files: ") + parts.join(QStringLiteral(" | "));
    // Nothing is added to the window before there is something to tell.
    ui::MainPanel* window = m_window.panels.mainWindow();
    if (window && (!m_statusText.isEmpty() || window->findChild<QLabel*>(StatusTextName)))
        window->statusText(StatusTextName)->setText(m_statusText);
}

} // namespace presentation

#include "moc_DataFileNotices.cpp"
