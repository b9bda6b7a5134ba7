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

void clearChart(StationWindow& model, int n) {
    model.panels.chartPage(n)->chart->clear();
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

void ResetRunDisplay(StationWindow& model) {
    for (int n = 1; n <= station::SensorCount; ++n) {
        model.panels.sensorDisplay(n)->count->setValue(
            static_cast<double>(model.sensor(n).measurementCount));
        clearChart(model, n);
    }
}

void ShowMeasurement(StationWindow& model, const station::Measurement& v) {
    const int n = v.sensor;
    ui::SensorDisplayPanel* display = model.panels.sensorDisplay(n);
    ui::OverviewPanel* overview = model.panels.overview(n);

    display->count->setValue(static_cast<double>(v.record));

    const qint16 xs = v[DataItem::Xs], yi = v[DataItem::Yi], intM = v[DataItem::IntM];
    const qint16 deltaC = v[DataItem::DeltaC];
    display->xs->setValue(xs);
    display->yi->setValue(yi);
    display->intM->setValue(intM);
    display->deltaC->setValue(deltaC);
    overview->deltaC->setValue(deltaC);
    overview->color->setValue(v[DataItem::Color]);

    model.panels.chartPage(n)->chart->appendSample(deltaC, v.tolerance);

    const QColor marking = v.outOfTolerance ? ui::OutOfToleranceColour : ui::NoMarkingColour;
    model.panels.chartPage(n)->chart->setPlotBackground(marking);
    display->deltaC->setCaptionBackground(marking);
    overview->deltaC->setCaptionBackground(marking);

    const GraphAxes graphs[] = {
        {model.panels.xyPage1(n)->xsYi, v.setXs, xs, v.setYi, yi},
        {model.panels.xyPage1(n)->xsIntM, v.setXs, xs, v.setIntM, intM},
        {model.panels.xyPage2(n)->xsYi, v.setXs, xs, v.setYi, yi},
        {model.panels.xyPage2(n)->yiIntM, v.setYi, yi, v.setIntM, intM},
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

void ShowNoData(StationWindow& model, int n, bool shown) {
    model.panels.sensorDisplay(n)->noData->setVisible(shown);
    model.panels.overview(n)->noData->setVisible(shown);
}

void ShowSetValues(StationWindow& model, int n) {
    const station::SensorState& sensor = model.sensor(n);
    ui::SensorDisplayPanel* display = model.panels.sensorDisplay(n);
    display->setXs->setValue(sensor.setXs);
    display->setYi->setValue(sensor.setYi);
    display->setIntM->setValue(sensor.setIntM);
}

void chartResetEvent(StationWindow& model, int n, ui::ControlEvent event) {
    if (event == ui::ControlEvent::LeftClick) {
        clearChart(model, n);
        // The operator sees the cleared chart at once, not at the next refresh.
        ui::flushPendingDisplay();
    }
}

void ConnectDisplayCallbacks(StationWindow& model) {
    for (int n = 1; n <= station::SensorCount; ++n)
        ui::onControlEvent(model.panels.chartPage(n)->reset, [&model, n](ui::ControlEvent event) {
            chartResetEvent(model, n, event);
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

LiveDisplay::LiveDisplay(StationWindow& model) : m_model(model) {
    m_model.addListener(this);
}

LiveDisplay::~LiveDisplay() {
    m_model.removeListener(this);
}

void LiveDisplay::measurementTaken(const station::Measurement& measurement) {
    ShowMeasurement(m_model, measurement);
}

void LiveDisplay::sensorLinkChanged(int sensor) {
    const station::SensorState& state = m_model.sensor(sensor);
    if (state.linkState != station::LinkState::Idle)
        m_model.panels.sensorDisplay(sensor)->status->setText(statusText(state));
}

} // namespace presentation
