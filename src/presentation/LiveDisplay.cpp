#include "presentation/LiveDisplay.h"

#include "station/StationTexts.h"
#include "ui/charts/StripChart.h"
#include "ui/charts/XyGraph.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/NumericIndicator.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/ControlEvents.h"
#include "ui/toolkit/DisplayRefresh.h"
#include "ui/toolkit/Toolkit.h"
#include "window/StationWindow.h"

#include <QPushButton>
#include <algorithm>

namespace presentation {

using station::DataItem;
using window::StationWindow;

namespace {

constexpr double AxisMargin = 25.0;

void clearChart(StationWindow& window, int n) {
    window.panels.chartPage(n)->chart->clear();
}

// One XY graph with the quantities on its two axes.
struct GraphAxes {
    ui::XyGraph* graph;
    qint16 setX, liveX, setY, liveY;
};

} // namespace

std::pair<double, double> axisRange(qint16 setValue, qint16 liveValue) {
    return {std::min(setValue, liveValue) - AxisMargin, std::max(setValue, liveValue) + AxisMargin};
}

void ResetRunDisplay(StationWindow& window) {
    for (int n = 1; n <= station::SensorCount; ++n) {
        window.panels.sensorDisplay(n)->count->setValue(
            static_cast<double>(window.model().sensor(n).measurementCount));
        clearChart(window, n);
    }
}

void ShowMeasurement(StationWindow& window, const station::Measurement& v) {
    const int n = v.sensor;
    ui::SensorDisplayPanel* display = window.panels.sensorDisplay(n);
    ui::OverviewPanel* overview = window.panels.overview(n);

    display->count->setValue(static_cast<double>(v.record));

    const qint16 xs = v[DataItem::Xs], yi = v[DataItem::Yi], intM = v[DataItem::IntM];
    const qint16 deltaC = v[DataItem::DeltaC];
    display->xs->setValue(xs);
    display->yi->setValue(yi);
    display->intM->setValue(intM);
    display->deltaC->setValue(deltaC);
    overview->deltaC->setValue(deltaC);
    overview->color->setValue(v[DataItem::Color]);

    window.panels.chartPage(n)->chart->appendSample(deltaC, v.tolerance);

    const QColor marking = v.outOfTolerance ? ui::OutOfToleranceColour : ui::NoMarkingColour;
    window.panels.chartPage(n)->chart->setPlotBackground(marking);
    display->deltaC->setCaptionBackground(marking);
    overview->deltaC->setCaptionBackground(marking);

    const GraphAxes graphs[] = {
        {window.panels.xyPage1(n)->xsYi, v.setXs, xs, v.setYi, yi},
        {window.panels.xyPage1(n)->xsIntM, v.setXs, xs, v.setIntM, intM},
        {window.panels.xyPage2(n)->xsYi, v.setXs, xs, v.setYi, yi},
        {window.panels.xyPage2(n)->yiIntM, v.setYi, yi, v.setIntM, intM},
    };
    for (const GraphAxes& axes : graphs) {
        const auto [xLow, xHigh] = axisRange(axes.setX, axes.liveX);
        const auto [yLow, yHigh] = axisRange(axes.setY, axes.liveY);
        axes.graph->setXRange(xLow, xHigh);
        axes.graph->setYRange(yLow, yHigh);
    }
    for (const GraphAxes& axes : graphs)
        axes.graph->setCursorPosition(1, axes.setX, axes.setY);
    for (const GraphAxes& axes : graphs)
        axes.graph->setCursorPosition(2, axes.liveX, axes.liveY);
}

void ShowNoData(StationWindow& window, int n, bool shown) {
    window.panels.sensorDisplay(n)->noData->setVisible(shown);
    window.panels.overview(n)->noData->setVisible(shown);
}

void ShowSetValues(StationWindow& window, int n) {
    const station::SensorState& sensor = window.model().sensor(n);
    ui::SensorDisplayPanel* display = window.panels.sensorDisplay(n);
    display->setXs->setValue(sensor.setXs);
    display->setYi->setValue(sensor.setYi);
    display->setIntM->setValue(sensor.setIntM);
}

void chartResetEvent(StationWindow& window, int n, ui::ControlEvent event) {
    if (event == ui::ControlEvent::LeftClick) {
        clearChart(window, n);
        // The operator sees the cleared chart at once, not at the next refresh.
        ui::flushPendingDisplay();
    }
}

void ConnectDisplayCallbacks(StationWindow& window) {
    for (int n = 1; n <= station::SensorCount; ++n)
        ui::onControlEvent(window.panels.chartPage(n)->reset, [&window, n](ui::ControlEvent event) {
            chartResetEvent(window, n, event);
        });
}

namespace {

// What a sensor's status field says in each link state; Idle leaves the last word shown.
QString statusText(const station::SensorState& sensor) {
    switch (sensor.linkState) {
    case station::LinkState::Idle:
        break;
    case station::LinkState::Connecting:
        return station::TryingStatus;
    case station::LinkState::Connected:
        return sensor.identification;
    case station::LinkState::ConnectionFailure:
        return QStringLiteral("CONNECTION FAILURE");
    case station::LinkState::Disconnected:
        return QStringLiteral("Sensor is Disconnected.");
    }
    return {};
}

} // namespace

LiveDisplay::LiveDisplay(StationWindow& window) : m_window(window) {
    m_window.model().addListener(this);
}

LiveDisplay::~LiveDisplay() {
    m_window.model().removeListener(this);
}

void LiveDisplay::measurementTaken(const station::Measurement& measurement) {
    ShowMeasurement(m_window, measurement);
}

void LiveDisplay::sensorLinkChanged(int sensor) {
    const station::SensorState& state = m_window.model().sensor(sensor);
    if (state.linkState != station::LinkState::Idle)
        m_window.panels.sensorDisplay(sensor)->status->setText(statusText(state));
}

} // namespace presentation
