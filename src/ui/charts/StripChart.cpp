#include "ui/charts/StripChart.h"

#include "ui/charts/ChartScale.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

// At most this many grid intervals: more would crowd the labels at the compact size.
constexpr int MaxIntervals = 6;

} // namespace

StripChart::StripChart(QWidget* parent) : QWidget(parent), m_repaint(this, [this] { update(); }) {
    m_traces[0].colour = QColor::fromRgb(MeasuredColour);
    m_traces[1].colour = QColor::fromRgb(ToleranceColour);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

bool StripChart::validTrace(int trace, const char* where) {
    if (trace >= 1 && trace <= TraceCount)
        return true;
    qWarning("StripChart::%s: no trace %d", where, trace);
    return false;
}

void StripChart::plot(std::span<const double> interleaved) {
    if (interleaved.size() != static_cast<std::size_t>(ValueCount)) {
        // A partial history would silently shift samples in time; better show the last good one.
        qWarning("StripChart::plot: expected %d values, got %zu; ignored", ValueCount,
                 interleaved.size());
        return;
    }
    std::copy(interleaved.begin(), interleaved.end(), m_values.begin());
    m_oldest = 0;
    dataChanged();
}

void StripChart::appendSample(double trace1, double trace2) {
    const auto newest = static_cast<std::size_t>(2 * m_oldest);
    m_values[newest] = trace1;
    m_values[newest + 1] = trace2;
    m_oldest = (m_oldest + 1) % PointsPerTrace;
    dataChanged();
}

void StripChart::clear() {
    m_values.fill(0.0);
    m_oldest = 0;
    dataChanged();
}

std::size_t StripChart::valueIndex(int trace, int index) const {
    return static_cast<std::size_t>(2 * ((m_oldest + index) % PointsPerTrace) + trace - 1);
}

double StripChart::sample(int trace, int index) const {
    if (!validTrace(trace, "sample") || index < 0 || index >= PointsPerTrace)
        return 0.0;
    return m_values[valueIndex(trace, index)];
}

void StripChart::dataChanged() {
    // Only mark things stale here: scaling and polylines are rebuilt once, at the next paint.
    m_scaleDirty = true;
    m_polylinesDirty = true;
    m_repaint.request();
}

void StripChart::setPlotBackground(const QColor& colour) {
    if (colour == m_background)
        return;
    m_background = colour;
    m_repaint.request();
}

void StripChart::setTraceColour(int trace, const QColor& colour) {
    if (!validTrace(trace, "setTraceColour") || m_traces[trace - 1].colour == colour)
        return;
    m_traces[trace - 1].colour = colour;
    m_repaint.request();
}

QColor StripChart::traceColour(int trace) const {
    return validTrace(trace, "traceColour") ? m_traces[trace - 1].colour : QColor();
}

void StripChart::setTraceLineWidth(int trace, int width) {
    width = std::max(1, width);
    if (!validTrace(trace, "setTraceLineWidth") || m_traces[trace - 1].width == width)
        return;
    m_traces[trace - 1].width = width;
    m_repaint.request();
}

int StripChart::traceLineWidth(int trace) const {
    return validTrace(trace, "traceLineWidth") ? m_traces[trace - 1].width : 0;
}

void StripChart::setYAxisName(const QString& name) {
    if (name == m_yAxisName)
        return;
    m_yAxisName = name;
    m_repaint.request();
}

double StripChart::yMin() const {
    updateScale();
    return m_axis.low;
}

double StripChart::yMax() const {
    updateScale();
    return m_axis.high;
}

void StripChart::updateScale() const {
    if (!m_scaleDirty)
        return;
    double low = 0;
    double high = 0;
    for (const double v : m_values) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    m_axis = chartscale::fitValueAxis(low, high, MinimumSpan, MaxIntervals);
    m_scaleDirty = false;
    m_polylinesDirty = true;
}

QRect StripChart::computePlotArea() const {
    const QFontMetrics fm(chartscale::smallFont(font()));
    const int labelWidth = chartscale::valueLabelWidth(fm, m_axis);
    const int captionWidth = m_yAxisName.isEmpty() ? 0 : fm.height() + 2;
    const int left = 2 + captionWidth + labelWidth + 5;
    // The outermost tick labels are centred on values ValueInset inside the area.
    const int vertical = std::max(2, fm.height() / 2 - chartscale::ValueInset + 1);
    const int right = 3;
    return QRect(left, vertical, std::max(1, width() - left - right),
                 std::max(1, height() - 2 * vertical));
}

QRect StripChart::plotArea() const {
    updateScale();
    return computePlotArea();
}

double StripChart::sampleX(int index, const QRect& area) const {
    return area.left() + index * (area.width() - 1) / double(PointsPerTrace - 1);
}

double StripChart::valueToY(double value, const QRect& area) const {
    return chartscale::valueToY(m_axis, value, area);
}

QPointF StripChart::samplePosition(int trace, int index) const {
    if (!validTrace(trace, "samplePosition") || index < 0 || index >= PointsPerTrace)
        return {};
    updateScale();
    const QRect area = computePlotArea();
    const double v = sample(trace, index);
    return {sampleX(index, area),
            std::isfinite(v) ? valueToY(v, area) : std::numeric_limits<double>::quiet_NaN()};
}

void StripChart::updateGeometryCache() const {
    updateScale();
    const QRect area = computePlotArea();
    if (area == m_area && !m_polylinesDirty)
        return;
    m_area = area;
    for (int t = 0; t < TraceCount; ++t) {
        QVector<QPolygonF>& runs = m_runs[t];
        runs.clear();
        QPolygonF run;
        run.reserve(PointsPerTrace);
        for (int k = 0; k < PointsPerTrace; ++k) {
            const double v = m_values[valueIndex(t + 1, k)];
            if (std::isfinite(v)) {
                run.append(QPointF(sampleX(k, area), valueToY(v, area)));
            } else if (!run.isEmpty()) {
                runs.append(run);
                run.clear();
            }
        }
        if (!run.isEmpty())
            runs.append(run);
    }
    m_polylinesDirty = false;
}

void StripChart::paintEvent(QPaintEvent*) {
    updateGeometryCache();
    const QRect area = m_area;
    const QFont axisFont = chartscale::smallFont(font());
    const QColor text = palette().color(QPalette::WindowText);

    QPainter p(this);
    // Aliased drawing keeps 1 px lines crisp at this size and makes the output reproducible.
    p.setRenderHint(QPainter::Antialiasing, false);

    if (m_background.alpha() > 0)
        p.fillRect(area, m_background);

    // Grid. Faint text colour reads on any plot background, including red.
    const QColor window = palette().color(QPalette::Window);
    chartscale::drawValueGrid(
        p, area, m_axis,
        chartscale::blended(text, chartscale::GridAlpha,
                            m_background.alpha() > 0 ? m_background : window));

    const AxisPictureKey key{size(),       devicePixelRatioF(),  m_axis.low,     m_axis.high,
                             m_axis.ticks, palette().cacheKey(), axisFont.key(), m_yAxisName};
    if (m_axisPicture.isNull() || key != m_axisPictureKey) {
        m_axisPicture = QPixmap(size() * key.pixelRatio);
        m_axisPicture.setDevicePixelRatio(key.pixelRatio);
        m_axisPicture.fill(Qt::transparent);
        QPainter picture(&m_axisPicture);
        picture.setRenderHint(QPainter::Antialiasing, false);
        picture.setFont(axisFont);
        chartscale::drawValueLabels(picture, area, m_axis, text,
                                    chartscale::blended(text, chartscale::FrameAlpha, window));
        picture.setPen(text);
        chartscale::drawVerticalName(picture, 2, area, m_yAxisName);
        m_axisPictureKey = key;
    }
    p.drawPixmap(0, 0, m_axisPicture);

    // Tolerance first, so that the measured value stays on top where they meet.
    p.setClipRect(area);
    for (int t = TraceCount - 1; t >= 0; --t) {
        const Trace& trace = m_traces[t];
        p.setPen(QPen(trace.colour, trace.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const QPolygonF& run : m_runs[t]) {
            if (run.size() == 1)
                p.drawPoint(run.first());
            else
                p.drawPolyline(run);
        }
    }
}

QSize StripChart::sizeHint() const {
    return {370, 120};
}

QSize StripChart::minimumSizeHint() const {
    return {200, 80};
}

} // namespace ui

#include "moc_StripChart.cpp"
