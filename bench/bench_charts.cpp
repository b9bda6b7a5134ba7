// Cost of the chart work one measurement causes: a full strip-chart update and repaint, and the
// four range changes and cursor moves of the XY graphs with their repaints, and a number field's
// change. Prints figures only.

#include "MicroTiming.h"
#include "ui/charts/StripChart.h"
#include "ui/charts/XyGraph.h"
#include "ui/controls/IndicatorField.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <array>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    constexpr int Repetitions = 2000;

    ui::StripChart chart;
    chart.resize(300, 110);
    std::array<double, ui::StripChart::ValueCount> history{};
    QImage canvas(chart.size(), QImage::Format_ARGB32_Premultiplied);
    const double stripData = microsecondsPer(Repetitions, [&](int i) {
        std::move(history.begin() + 2, history.end(), history.begin());
        history[history.size() - 2] = i % 17;
        history[history.size() - 1] = 8;
        chart.plot(history);
    });
    const double stripPaint = microsecondsPer(Repetitions, [&](int i) {
        history[history.size() - 2] = i % 19;
        chart.plot(history);
        QPainter painter(&canvas);
        chart.render(&painter);
    });

    QWidget plain;
    plain.resize(chart.size());
    const double widgetRender = microsecondsPer(Repetitions, [&](int) {
        QPainter painter(&canvas);
        plain.render(&painter);
    });

    std::array<ui::XyGraph, 4> graphs;
    for (ui::XyGraph& graph : graphs)
        graph.resize(185, 110);
    QImage graphCanvas(graphs[0].size(), QImage::Format_ARGB32_Premultiplied);
    const double graphData = microsecondsPer(Repetitions, [&](int i) {
        for (ui::XyGraph& graph : graphs) {
            graph.setXRange(470 + i % 7, 540);
            graph.setYRange(450, 510 + i % 5);
            graph.setCursorPosition(1, 500, 480);
            graph.setCursorPosition(2, 505 + i % 7, 478);
        }
    });
    const double graphPaint = microsecondsPer(Repetitions / 4, [&](int i) {
        for (ui::XyGraph& graph : graphs) {
            graph.setCursorPosition(2, 505 + i % 7, 478);
            QPainter painter(&graphCanvas);
            graph.render(&painter);
        }
    });

    // A number field of a sensor's view, changed and repainted, against the read-only line edit
    // it looks like.
    QLineEdit lineEdit;
    lineEdit.setReadOnly(true);
    lineEdit.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui::IndicatorField indicatorField;
    QImage fieldCanvas(QSize(60, 22), QImage::Format_ARGB32_Premultiplied);
    const auto changeAndRepaint = [&](auto& field) {
        field.resize(fieldCanvas.size());
        return microsecondsPer(Repetitions, [&](int i) {
            field.setText(QString::number(400 + i % 97));
            QPainter painter(&fieldCanvas);
            field.render(&painter);
        });
    };
    const double lineEditChange = changeAndRepaint(lineEdit);
    const double indicatorFieldChange = changeAndRepaint(indicatorField);

    std::printf("an empty widget of that size, render alone:   %8.1f us\n", widgetRender);
    std::printf("strip chart, shift and plot 2000 values:      %8.1f us\n", stripData);
    std::printf("strip chart, plot and repaint:                %8.1f us\n", stripPaint);
    std::printf("four XY graphs, ranges and cursors:           %8.1f us\n", graphData);
    std::printf("four XY graphs, cursor move and repaint:      %8.1f us\n", graphPaint);
    std::printf("number field, new value and repaint:          %8.1f us\n", indicatorFieldChange);
    std::printf("  the same as a read-only line edit:          %8.1f us\n", lineEditChange);
    return 0;
}
