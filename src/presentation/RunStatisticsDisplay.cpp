#include "presentation/RunStatisticsDisplay.h"

#include "ui/charts/ControlChart.h"
#include "ui/charts/Histogram.h"
#include "ui/controls/AlarmMarker.h"
#include "window/StationWindow.h"
#include "window/StatisticsCharts.h"

#include <QDateTime>
#include <QLabel>
#include <QListWidget>

namespace presentation {

using station::RunFigures;
using Column = ui::RunStatisticsView::Column;

namespace {

constexpr int ShownDecimals = 2;
const QString NoFigure = QStringLiteral("n/a");
const QString PreliminaryMark = QStringLiteral("*");

QString shown(std::optional<double> value) {
    return value ? QString::number(*value, 'f', ShownDecimals) : NoFigure;
}

// Cpk with its lower 95 % bound; capability marked while preliminary.
QString capabilityText(const RunFigures& f) {
    QString text = shown(f.cpk);
    if (f.cpkLower95)
        text += QStringLiteral(" (%1)").arg(shown(f.cpkLower95));
    return f.cpk && f.preliminary ? text + PreliminaryMark : text;
}

QStringList rowOf(const QString& name, const RunFigures& f) {
    QStringList cells;
    cells.resize(ui::RunStatisticsView::ColumnCount);
    cells[int(Column::Sensor)] = name;
    cells[int(Column::Count)] = QString::number(f.count);
    cells[int(Column::Mean)] = shown(f.deltaCMean);
    cells[int(Column::Sd)] = shown(f.deltaCSd);
    cells[int(Column::SdWithin)] = shown(f.deltaCSdWithin);
    cells[int(Column::Max)] = shown(f.deltaCMax);
    cells[int(Column::OutPercent)] = shown(f.outOfTolerancePercent);
    cells[int(Column::Cpk)] = capabilityText(f);
    cells[int(Column::Ppk)] =
        f.ppk && f.preliminary ? shown(f.ppk) + PreliminaryMark : shown(f.ppk);
    cells[int(Column::Alarms)] = QString::number(f.alarms);
    return cells;
}

QString alarmLine(const station::RunAlarm& alarm) {
    return QStringLiteral("%1  record %2  %3  Delta C %4")
        .arg(QDateTime::fromMSecsSinceEpoch(alarm.takenMs)
                 .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
        .arg(alarm.record)
        .arg(station::runRuleName(alarm.rule))
        .arg(alarm.deltaC);
}

QString sensorName(const station::SensorState& sensor, int n) {
    return sensor.sensorName.isEmpty() ? station::slotLabel(n) : sensor.sensorName;
}

} // namespace

RunStatisticsDisplay::RunStatisticsDisplay(window::StationWindow& window)
    : m_window(window), m_refresh(window.panels.statisticsView(), [this] { fill(); }) {
    m_window.model().addListener(this);
    ui::RunStatisticsView* view = m_window.panels.statisticsView();
    QObject::connect(view, &ui::RunStatisticsView::sensorChosen, view,
                     [this](int sensor) { chooseSensor(sensor); });
    QObject::connect(view, &ui::RunStatisticsView::shown, view, [this] { m_refresh.request(); });
    m_refresh.request();
}

RunStatisticsDisplay::~RunStatisticsDisplay() {
    m_window.model().removeListener(this);
}

void RunStatisticsDisplay::chooseSensor(int sensor) {
    m_window.panels.statisticsView()->chooseSensor(sensor);
    m_refresh.request();
}

void RunStatisticsDisplay::measurementTaken(const station::Measurement&) {
    m_refresh.request();
}

void RunStatisticsDisplay::runChanged() {
    // A run's end changes no figure: the display of a finished run stands still.
    if (!m_window.model().runLooping())
        return;
    showMarkers(); // a new run starts with none
    m_refresh.request();
}

void RunStatisticsDisplay::alarmRaised(int sensor, const station::RunAlarm&) {
    m_window.panels.sensorDisplay(sensor)->setAlarmMarked(true);
    m_refresh.request();
}

void RunStatisticsDisplay::showMarkers() {
    for (int n = 1; n <= station::SensorCount; ++n)
        m_window.panels.sensorDisplay(n)->setAlarmMarked(
            m_window.model().statistics().sensor(n).unseenAlarm);
}

void RunStatisticsDisplay::fill() {
    ui::RunStatisticsView* view = m_window.panels.statisticsView();
    for (int n = 1; n <= station::SensorCount; ++n)
        view->setRow(n, rowOf(sensorName(m_window.model().sensor(n), n),
                              m_window.model().statistics().figures(n)));
    fillChosenSensor();
    if (view->isVisible()) {
        m_window.model().statistics().markAlarmsSeen(view->chosenSensor());
        showMarkers();
    }
}

void RunStatisticsDisplay::fillChosenSensor() {
    ui::RunStatisticsView* view = m_window.panels.statisticsView();
    const int n = view->chosenSensor();
    const model::SensorStatistics& sensor = m_window.model().statistics().sensor(n);
    const RunFigures f = sensor.statistics.figures();

    QString caption = QStringLiteral("Delta C of %1: %2 measurements")
                          .arg(sensorName(m_window.model().sensor(n), n))
                          .arg(f.count);
    if (f.count > 0 && f.preliminary)
        caption += QStringLiteral("; %1 preliminary: fewer than %2 measurements, the lines from "
                                  "all so far")
                       .arg(PreliminaryMark)
                       .arg(f.baselineCount);
    view->caption->setText(caption);

    window::showStatisticsCharts(sensor, *view->controlChart, *view->histogram);

    const qint64 newestMs = sensor.recentAlarms.empty() ? -1 : sensor.recentAlarms.back().takenMs;
    if (m_listedSensor == n && m_listedAlarms == f.alarms && m_listedNewestMs == newestMs)
        return;
    m_listedSensor = n;
    m_listedAlarms = f.alarms;
    m_listedNewestMs = newestMs;
    view->alarms->clear();
    for (auto it = sensor.recentAlarms.rbegin(); it != sensor.recentAlarms.rend(); ++it)
        view->alarms->addItem(alarmLine(*it));
}

} // namespace presentation
