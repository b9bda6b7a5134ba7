#include "ui/charts/ControlChart.h"
#include "ui/charts/StripChart.h"
#include "ui/charts/XyGraph.h"
#include "ui/toolkit/DisplayRefresh.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <cmath>
#include <functional>
#include <vector>

using ui::DisplayRefresh;
using ui::StripChart;
using ui::XyGraph;

namespace {

using Values = std::vector<double>;

Values history(const std::function<double(int)>& trace1, const std::function<double(int)>& trace2) {
    Values values(StripChart::ValueCount);
    for (int k = 0; k < StripChart::PointsPerTrace; ++k) {
        values[std::size_t(2 * k)] = trace1(k);
        values[std::size_t(2 * k + 1)] = trace2(k);
    }
    return values;
}

QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta); // anything the widget leaves unpainted stands out
    widget.render(&image);
    return image;
}

// Rows of column x inside area that have exactly the given colour.
QVector<int> rowsWithColour(const QImage& image, int x, const QRect& area, const QColor& colour) {
    QVector<int> rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        if (image.pixelColor(x, y) == colour)
            rows.append(y);
    }
    return rows;
}

struct Blob {
    int count = 0;
    QPointF centre;
};

Blob pixelsOfColour(const QImage& image, const QRect& box, const QColor& colour) {
    Blob blob;
    QPointF sum;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (image.valid(x, y) && image.pixelColor(x, y) == colour) {
                ++blob.count;
                sum += QPointF(x, y);
            }
        }
    }
    if (blob.count > 0)
        blob.centre = sum / blob.count;
    return blob;
}

class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Records what the chart held when it last painted, to see that a change reaches the screen.
class RecordingStripChart : public StripChart {
public:
    double paintedNewest = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        StripChart::paintEvent(event);
        paintedNewest = sample(1, PointsPerTrace - 1);
    }
};

class RecordingXyGraph : public XyGraph {
public:
    QPointF paintedLive;

protected:
    void paintEvent(QPaintEvent* event) override {
        XyGraph::paintEvent(event);
        paintedLive = cursorPosition(2);
    }
};

} // namespace

class TestCharts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stripChartDrawsExactlyItsSamples();
    void stripChartPlotBackground_data();
    void stripChartPlotBackground();
    void stripChartKeepsSamples_data();
    void stripChartKeepsSamples();
    void stripChartHandlesBadInput();
    void xyGraphMapsRangeOntoPlotArea_data();
    void xyGraphMapsRangeOntoPlotArea();
    void xyGraphDrawsCursorsInTheirColours();
    void xyGraphClipsCursorsToPlotArea();
    void xyGraphSurvivesDegenerateRange();
    void controlChartMarksAndNamesRaisedPoints();
    void controlChartShowsEwmaOnlyWhenAsked();
    void repaintsCoalesceBursts();
    void chartsRepaintAfterChanges();
};

namespace {

// Ten points about 50 with limits 44 to 56; point 6 raised nelson1 and ewma.
std::vector<station::ChartPoint> controlPoints() {
    std::vector<station::ChartPoint> points;
    const std::array<double, 10> values{50, 52, 49, 51, 48, 50, 58, 51, 50, 49};
    for (int i = 0; i < int(values.size()); ++i) {
        station::ChartPoint point;
        point.record = 101 + i;
        point.deltaC = values[std::size_t(i)];
        if (i > 0)
            point.movingRange = std::abs(values[std::size_t(i)] - values[std::size_t(i - 1)]);
        point.ewma = 50 + 0.2 * i;
        point.ewmaHalfWidth = 1 + 0.1 * i;
        points.push_back(point);
    }
    points[6].raised = {station::RunRule::Nelson1, station::RunRule::Ewma};
    return points;
}

station::ChartLines controlLines() {
    station::ChartLines lines;
    lines.centreLine = 50;
    lines.upperControlLimit = 56;
    lines.lowerControlLimit = 44;
    lines.movingRangeMean = 2.2;
    lines.movingRangeUpperLimit = 7.2;
    lines.preliminary = false;
    return lines;
}

} // namespace

void TestCharts::controlChartMarksAndNamesRaisedPoints() {
    ui::ControlChart chart;
    chart.resize(420, 260);
    chart.setAxisName(QStringLiteral("Delta C"));
    chart.setChart(controlLines(), controlPoints(), false);
    const QImage image = rendered(chart);
    const QColor raised(210, 0, 0);
    using Part = ui::ControlChart::Part;
    const QRect individuals = chart.area(Part::Individuals);
    const QRect range = chart.area(Part::MovingRange);
    QVERIFY(individuals.bottom() < range.top()); // the individuals above the moving ranges
    // The raised point is red where it is drawn, the others are not.
    for (int i = 0; i < 10; ++i) {
        const QPointF at = chart.pointPosition(Part::Individuals, i);
        QCOMPARE(image.pixelColor(at.toPoint()) == raised, i == 6);
    }
    QVERIFY(chart.pointPosition(Part::Individuals, 6).y() <
            chart.pointPosition(Part::Individuals, 5).y());
    // Named on hover, in words.
    const int x = qRound(chart.pointPosition(Part::Individuals, 6).x());
    QCOMPARE(chart.pointAt(x), 6);
    const QString text = chart.pointText(chart.pointAt(x));
    QVERIFY2(text.contains(QStringLiteral("Record 107")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("nelson1: more than 3 sigma from the centre line")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("ewma: ")));
    QVERIFY(!chart.pointText(5).contains(QStringLiteral("nelson")));
    // The first point has no moving range: nothing is drawn for it there.
    QVERIFY(!std::isfinite(chart.points().front().movingRange));
}

void TestCharts::controlChartShowsEwmaOnlyWhenAsked() {
    ui::ControlChart chart;
    chart.resize(420, 300);
    using Part = ui::ControlChart::Part;
    chart.setChart(controlLines(), controlPoints(), false);
    QVERIFY(chart.area(Part::Ewma).isEmpty());
    chart.setChart(controlLines(), controlPoints(), true);
    const QRect ewma = chart.area(Part::Ewma);
    QVERIFY(!ewma.isEmpty());
    QVERIFY(ewma.top() > chart.area(Part::MovingRange).bottom());
    // The EWMA rises over the points, so its last point stands higher than its first.
    QVERIFY(chart.pointPosition(Part::Ewma, 9).y() < chart.pointPosition(Part::Ewma, 0).y());
    // No points: nothing to mark, and no crash.
    chart.setChart({}, {}, true);
    QCOMPARE(chart.pointAt(100), -1);
    rendered(chart);
}

void TestCharts::stripChartDrawsExactlyItsSamples() {
    StripChart chart;
    chart.resize(370, 120);
    chart.plot(history([](int k) { return k < 500 ? 0.0 : 8.0; }, [](int) { return 5.0; }));
    const QImage image = rendered(chart);
    const QRect area = chart.plotArea();

    // Trace 1 only at its own level: a pixel at the other step level would be a stale sample.
    for (const int k : {100, 900}) {
        const QPointF at = chart.samplePosition(1, k);
        const QVector<int> rows = rowsWithColour(image, qRound(at.x()), area, chart.traceColour(1));
        QVERIFY2(!rows.isEmpty(), qPrintable(QStringLiteral("no trace 1 at sample %1").arg(k)));
        for (const int y : rows)
            QVERIFY2(
                std::abs(y - at.y()) <= 1,
                qPrintable(QStringLiteral("sample %1: y %2, want %3").arg(k).arg(y).arg(at.y())));
    }
    // Trace 2 across the width, except where the step of trace 1 crosses it.
    for (int k = 0; k < StripChart::PointsPerTrace; ++k) {
        if (k >= 498 && k <= 501)
            continue;
        const QPointF at = chart.samplePosition(2, k);
        const QVector<int> rows = rowsWithColour(image, qRound(at.x()), area, chart.traceColour(2));
        QVERIFY2(!rows.isEmpty(), qPrintable(QStringLiteral("no trace 2 at sample %1").arg(k)));
        for (const int y : rows)
            QVERIFY(std::abs(y - at.y()) <= 1);
    }

    // Nothing of the old history may survive clear() or a new plot: the pixels must match a chart
    // that never saw it.
    const QPoint oldTolerance = chart.samplePosition(2, 300).toPoint();
    StripChart fresh;
    fresh.resize(chart.size());
    chart.clear();
    QCOMPARE(rendered(chart), rendered(fresh));

    const Values next = history([](int) { return -4.0; }, [](int) { return -8.0; });
    chart.plot(next);
    fresh.plot(next);
    const QImage after = rendered(chart);
    QCOMPARE(after, rendered(fresh));
    QCOMPARE(after.pixelColor(oldTolerance), chart.palette().color(QPalette::Window));
}

void TestCharts::stripChartPlotBackground_data() {
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("showsWindow");
    QTest::newRow("red") << QColor(0xFF0000) << false;
    QTest::newRow("transparent") << QColor(Qt::transparent) << true;
}

void TestCharts::stripChartPlotBackground() {
    QFETCH(QColor, background);
    QFETCH(bool, showsWindow);

    StripChart chart;
    chart.resize(370, 120);
    QPalette palette = chart.palette();
    palette.setColor(QPalette::Window, QColor(205, 220, 235));
    chart.setPalette(palette);
    chart.setPlotBackground(background);
    QCOMPARE(chart.plotBackground(), background);
    // 0 and 10 on trace 1 and 2 give the pixel rows of those values, so a spot between grid lines
    // can be found without knowing the grid.
    chart.plot(history([](int) { return 0.0; }, [](int) { return 10.0; }));
    const QImage image = rendered(chart);
    const QRect area = chart.plotArea();
    const QColor expected = showsWindow ? palette.color(QPalette::Window) : background;

    const QPointF zero = chart.samplePosition(1, 500);
    const QPointF ten = chart.samplePosition(2, 500);
    const QPoint spot(qRound(zero.x()), qRound(zero.y() + 0.3 * (ten.y() - zero.y())));
    QCOMPARE(image.pixelColor(spot), expected);
    for (const QPoint corner :
         {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()})
        QCOMPARE(image.pixelColor(corner), expected);

    int filled = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            filled += image.pixelColor(x, y) == expected;
    }
    QVERIFY2(filled > 0.85 * area.width() * area.height(), qPrintable(QString::number(filled)));
    // The plot background stays inside the plot area.
    QCOMPARE(image.pixelColor(area.right() + 2, area.center().y()),
             palette.color(QPalette::Window));
}

void TestCharts::stripChartKeepsSamples_data() {
    QTest::addColumn<Values>("values");
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");

    QTest::newRow("flat zero") << Values(StripChart::ValueCount, 0.0) << 0.0 << 10.0;
    QTest::newRow("step") << history([](int k) { return k < 500 ? 0.0 : 8.0; },
                                     [](int) { return 5.0; })
                          << 0.0 << 10.0;
    QTest::newRow("negative") << history([](int k) { return -k; }, [](int) { return -1.5; })
                              << -1000.0 << 0.0;
    QTest::newRow("mixed") << history([](int k) { return k % 2 ? 3.5 : -2.25; },
                                      [](int k) { return 0.125 * k; })
                           << -50.0 << 150.0;
}

void TestCharts::stripChartKeepsSamples() {
    QFETCH(Values, values);
    QFETCH(double, yMin);
    QFETCH(double, yMax);

    StripChart chart;
    chart.resize(370, 120);
    chart.plot(values);
    for (int k = 0; k < StripChart::PointsPerTrace; ++k) {
        QCOMPARE(chart.sample(1, k), values[std::size_t(2 * k)]);
        QCOMPARE(chart.sample(2, k), values[std::size_t(2 * k + 1)]);
    }
    QCOMPARE(chart.sample(2, 999), values.back());
    QCOMPARE(chart.yMin(), yMin);
    QCOMPARE(chart.yMax(), yMax);

    // Every sample lands inside the area, clear of its frame rows.
    const QRect area = chart.plotArea();
    for (int trace = 1; trace <= StripChart::TraceCount; ++trace) {
        for (int k = 0; k < StripChart::PointsPerTrace; ++k) {
            const QPointF at = chart.samplePosition(trace, k);
            QVERIFY(at.x() >= area.left() && at.x() <= area.right());
            QVERIFY(at.y() > area.top() && at.y() < area.bottom());
        }
    }
    QCOMPARE(chart.samplePosition(1, 0).x(), double(area.left()));
    QCOMPARE(chart.samplePosition(1, 999).x(), double(area.right()));
}

void TestCharts::stripChartHandlesBadInput() {
    StripChart chart;
    const Values good = history([](int k) { return k; }, [](int) { return 2.0; });
    chart.plot(good);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("expected 2000 values")));
    chart.plot(Values(1999, 7.0));
    QCOMPARE(chart.sample(1, 999), 999.0);
    QCOMPARE(chart.sample(2, 0), 2.0);

    // A failed reading is kept as given and leaves a gap; it must not spoil the scale.
    chart.resize(370, 120);
    chart.plot(history([](int k) { return k == 10 ? qQNaN() : 3.0; },
                       [](int k) { return k == 20 ? qInf() : 4.0; }));
    QVERIFY(qIsNaN(chart.sample(1, 10)));
    QCOMPARE(chart.yMax(), 10.0);
    QVERIFY(!rendered(chart).isNull());
}

void TestCharts::xyGraphMapsRangeOntoPlotArea_data() {
    QTest::addColumn<double>("xLow");
    QTest::addColumn<double>("xHigh");
    QTest::addColumn<double>("yLow");
    QTest::addColumn<double>("yHigh");
    QTest::newRow("default") << 0.0 << 100.0 << 0.0 << 100.0;
    QTest::newRow("symmetric") << -50.0 << 50.0 << 10.0 << 20.0;
    QTest::newRow("fractions") << 0.5 << 0.75 << -1000.0 << -200.0;
}

void TestCharts::xyGraphMapsRangeOntoPlotArea() {
    QFETCH(double, xLow);
    QFETCH(double, xHigh);
    QFETCH(double, yLow);
    QFETCH(double, yHigh);

    XyGraph graph;
    graph.resize(185, 115);
    graph.setAxisNames(QStringLiteral("a*"), QStringLiteral("b*"));
    graph.setXRange(xLow, xHigh);
    graph.setYRange(yLow, yHigh);
    QCOMPARE(graph.xMin(), xLow);
    QCOMPARE(graph.xMax(), xHigh);
    QCOMPARE(graph.yMin(), yLow);
    QCOMPARE(graph.yMax(), yHigh);

    const QRect area = graph.plotArea();
    QVERIFY(area.width() > 100 && area.height() > 50);
    QCOMPARE(graph.toPixel(xLow, yLow), QPointF(area.bottomLeft()));
    QCOMPARE(graph.toPixel(xHigh, yHigh), QPointF(area.topRight()));
    QCOMPARE(graph.toPixel(xLow, yHigh), QPointF(area.topLeft()));
    QCOMPARE(graph.toPixel(xHigh, yLow), QPointF(area.bottomRight()));
}

void TestCharts::xyGraphDrawsCursorsInTheirColours() {
    XyGraph graph;
    graph.resize(185, 115);
    graph.setAxisNames(QStringLiteral("a*"), QStringLiteral("b*"));
    graph.setCursorPosition(1, 25, 70);
    graph.setCursorPosition(2, 75, 30);
    QCOMPARE(graph.cursorPosition(1), QPointF(25, 70));
    QVERIFY(graph.cursorColour(1) != graph.cursorColour(2));
    const QImage image = rendered(graph);

    for (const int cursor : {1, 2}) {
        const int other = 3 - cursor;
        const QPointF at =
            graph.toPixel(graph.cursorPosition(cursor).x(), graph.cursorPosition(cursor).y());
        const QRect box(at.toPoint() - QPoint(5, 5), QSize(11, 11));
        const Blob own = pixelsOfColour(image, box, graph.cursorColour(cursor));
        // A marker, centred on the position, and nothing of the other cursor near it.
        QVERIFY2(own.count >= 16, qPrintable(QString::number(own.count)));
        QVERIFY(std::abs(own.centre.x() - at.x()) <= 1.5);
        QVERIFY(std::abs(own.centre.y() - at.y()) <= 1.5);
        QCOMPARE(pixelsOfColour(image, box, graph.cursorColour(other)).count, 0);
    }
}

void TestCharts::xyGraphClipsCursorsToPlotArea() {
    XyGraph graph;
    graph.resize(185, 115);
    graph.setCursorPosition(1, 1e9, -1e9);
    graph.setCursorPosition(2, -500, 50);
    const QImage image = rendered(graph);
    const QRect area = graph.plotArea();

    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (area.contains(x, y))
                continue;
            const QColor c = image.pixelColor(x, y);
            QVERIFY2(c != graph.cursorColour(1) && c != graph.cursorColour(2),
                     qPrintable(QStringLiteral("cursor pixel at %1,%2").arg(x).arg(y)));
        }
    }
    // Cursor 2 is off to the left, but its horizontal line is in range and still shows.
    const int row = qRound(graph.toPixel(0, 50).y());
    QVERIFY(pixelsOfColour(image, QRect(area.left(), row, area.width(), 1), graph.cursorColour(2))
                .count > area.width() / 2);
}

void TestCharts::xyGraphSurvivesDegenerateRange() {
    XyGraph graph;
    graph.resize(185, 115);
    graph.setXRange(5, 5);
    graph.setYRange(-2, -2);
    graph.setCursorPosition(2, 5, -2);
    QCOMPARE(graph.xMin(), 5.0);
    QCOMPARE(graph.xMax(), 5.0);
    const QImage image = rendered(graph);
    const QPointF at = graph.toPixel(5, -2);
    const QPointF centre = QRectF(graph.plotArea()).center();
    QVERIFY(std::abs(at.x() - centre.x()) <= 1 && std::abs(at.y() - centre.y()) <= 1);
    QVERIFY(pixelsOfColour(image, QRect(at.toPoint() - QPoint(3, 3), QSize(7, 7)),
                           graph.cursorColour(2))
                .count > 0);
}

void TestCharts::repaintsCoalesceBursts() {
    PaintCounter widget;
    widget.resize(60, 40);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QTRY_VERIFY(widget.paints > 0);

    DisplayRefresh repaint(&widget, [&widget] { widget.update(); });
    repaint.request();
    QVERIFY(repaint.isPending());
    ui::flushPendingDisplay(); // what is about to be read or grabbed need not wait for its turn
    QVERIFY(!repaint.isPending());

    // Requests as fast as the loop goes, until a few passes have run.
    constexpr int Passes = 5;
    const quint64 passesBefore = ui::displayRefreshPasses();
    const int before = widget.paints;
    int requests = 0;
    QElapsedTimer clock;
    clock.start();
    while (ui::displayRefreshPasses() < passesBefore + Passes) {
        QVERIFY2(clock.elapsed() < 10000, "the passes do not come");
        repaint.request();
        ++requests;
        QCoreApplication::processEvents();
    }
    const qint64 elapsedMs = clock.elapsed();
    const int burst = widget.paints - before;
    qInfo("%d requests in %lld ms gave %d paints", requests, elapsedMs, burst);
    QVERIFY(burst >= 1);
    QVERIFY(burst <= Passes);
    // At most one update() per interval, however long the loop happened to take.
    QVERIFY(burst <= elapsedMs / ui::DisplayRefreshIntervalMs + 2);
    QVERIFY(burst < requests);

    // Once idle, a last change still reaches the screen.
    QTRY_VERIFY(!repaint.isPending());
    QCoreApplication::processEvents();
    const int settled = widget.paints;
    repaint.request();
    QTRY_VERIFY(widget.paints > settled);
}

void TestCharts::chartsRepaintAfterChanges() {
    RecordingStripChart chart;
    RecordingXyGraph graph;
    chart.show();
    graph.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QVERIFY(QTest::qWaitForWindowExposed(&graph));

    // Many changes in a row: the screen ends up showing the last of them.
    for (int i = 1; i <= 50; ++i) {
        chart.plot(history([i](int) { return i; }, [](int) { return 5.0; }));
        graph.setCursorPosition(2, i, 100 - i);
    }
    QTRY_COMPARE(chart.paintedNewest, 50.0);
    QTRY_COMPARE(graph.paintedLive, QPointF(50, 50));
}

QTEST_MAIN(TestCharts)
#include "tst_charts.moc"
