#include "monitoring/LiveDisplay.h"

#include "ui/charts/StripChart.h"
#include "ui/charts/XyGraph.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/NumericIndicator.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/ControlEvents.h"
#include "ui/toolkit/DisplayRefresh.h"
#include "ui/toolkit/Toolkit.h"

#include <QPushButton>
#include <algorithm>

namespace monitoring {

using model::StationModel;
using station::DataItem;

namespace {

constexpr double AxisMargin = 25.0;

void redrawChart(StationModel& model, int n) {
    model.panels.chartPage(n)->chart->plot(model.sensor(n).chartHistory);
}

void clearChart(StationModel& model, int n) {
    model.sensor(n).chartHistory.fill(0.0);
    redrawChart(model, n);
}

// One XY graph with the quantities on its two axes.
struct GraphAxes {
    ui::XyGraph* graph;
    qint16 setX, liveX, setY, liveY;
};

} // namespace

bool isOutOfTolerance(qint32 deltaC, qint32 tolerance) {
    return deltaC > tolerance || deltaC < 0;
}

std::pair<double, double> axisRange(qint16 setValue, qint16 liveValue) {
    return {std::min(setValue, liveValue) - AxisMargin, std::max(setValue, liveValue) + AxisMargin};
}

void appendChartSample(std::array<double, station::ChartHistoryValues>& history, double deltaC,
                       double tolerance) {
    std::copy(history.begin() + 2, history.end(), history.begin());
    history[station::ChartHistoryValues - 2] = deltaC;
    history[station::ChartHistoryValues - 1] = tolerance;
}

void ResetRunDisplay(StationModel& model) {
    for (int n = 1; n <= station::SensorCount; ++n) {
        model.sensor(n).measurementCount = 0;
        model.panels.sensorDisplay(n)->count->setValue(0);
    }
    for (int n = 1; n <= station::SensorCount; ++n)
        clearChart(model, n);
    ui::OutputFilePanel* output = model.panels.outputp();
    model.saveData = output->saveToFile->value();
    for (int item = 1; item <= station::DataItemCount; ++item)
        model.saveItem.at(item - 1) = output->saveDataOf(item)->value();
}

void ShowMeasurement(StationModel& model, int n) {
    station::SensorState& sensor = model.sensor(n);
    const station::LiveValues& v = model.liveValues;
    ui::SensorDisplayPanel* display = model.panels.sensorDisplay(n);
    ui::OverviewPanel* overview = model.panels.overview(n);

    sensor.measurementCount += 1;
    display->count->setValue(sensor.measurementCount);

    const qint16 xs = v[DataItem::Xs], yi = v[DataItem::Yi], intM = v[DataItem::IntM];
    const qint16 deltaC = v[DataItem::DeltaC];
    display->xs->setValue(xs);
    display->yi->setValue(yi);
    display->intM->setValue(intM);
    display->deltaC->setValue(deltaC);
    overview->deltaC->setValue(deltaC);
    overview->color->setValue(v[DataItem::Color]);

    appendChartSample(sensor.chartHistory, deltaC, sensor.deltaCTolerance);
    redrawChart(model, n);

    const QColor marking = isOutOfTolerance(deltaC, sensor.deltaCTolerance)
                               ? ui::OutOfToleranceColour
                               : ui::NoMarkingColour;
    model.panels.chartPage(n)->chart->setPlotBackground(marking);
    display->deltaC->setCaptionBackground(marking);
    overview->deltaC->setCaptionBackground(marking);

    const GraphAxes graphs[] = {
        {model.panels.xyPage1(n)->xsYi, sensor.setXs, xs, sensor.setYi, yi},
        {model.panels.xyPage1(n)->xsIntM, sensor.setXs, xs, sensor.setIntM, intM},
        {model.panels.xyPage2(n)->xsYi, sensor.setXs, xs, sensor.setYi, yi},
        {model.panels.xyPage2(n)->yiIntM, sensor.setYi, yi, sensor.setIntM, intM},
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

void ShowNoData(StationModel& model, int n, bool shown) {
    model.panels.sensorDisplay(n)->noData->setVisible(shown);
    model.panels.overview(n)->noData->setVisible(shown);
}

int CBF_ButtonResetGraph(StationModel& model, int n, ui::ControlEvent event) {
    if (event == ui::ControlEvent::LeftClick) {
        clearChart(model, n);
        // The operator sees the cleared chart at once, not at the next refresh.
        ui::flushPendingDisplay();
    }
    return 0;
}

void ConnectDisplayCallbacks(StationModel& model) {
    for (int n = 1; n <= station::SensorCount; ++n)
        ui::onControlEvent(model.panels.chartPage(n)->reset, [&model, n](ui::ControlEvent event) {
            CBF_ButtonResetGraph(model, n, event);
        });
}

} // namespace monitoring
