#include "historyview/TrendChart.h"

#include "ui/charts/ChartScale.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace historyview {

namespace {

constexpr int MarginLeft = 56;
constexpr int MarginRight = 12;
constexpr int MarginTop = 18;
constexpr int MarginBottom = 22;
constexpr int MaxIntervals = 6;
constexpr int PointRadius = 2;
const QColor TrendColour(31, 119, 180);
const QColor ReferenceColour(214, 39, 40);

} // namespace

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(160);
    setAutoFillBackground(true);
}

void TrendChart::setTrend(const QString& name, std::vector<Point> points,
                          std::vector<Reference> references) {
    m_name = name;
    m_points = std::move(points);
    m_references = std::move(references);
    update();
}

void TrendChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(ui::chartscale::smallFont(font()));
    const QColor text = palette().color(QPalette::WindowText);
    const QColor background = palette().color(QPalette::Window);
    const QRect area(MarginLeft, MarginTop, width() - MarginLeft - MarginRight,
                     height() - MarginTop - MarginBottom);
    p.setPen(text);
    p.drawText(QRect(MarginLeft, 0, area.width(), MarginTop), Qt::AlignLeft | Qt::AlignVCenter,
               m_points.empty() ? m_name + tr(": no runs with this figure") : m_name);
    if (area.width() < 10 || area.height() < 10)
        return;

    double low = 0;
    double high = 0;
    bool first = true;
    const auto take = [&](double v) {
        low = first ? v : std::min(low, v);
        high = first ? v : std::max(high, v);
        first = false;
    };
    for (const Point& point : m_points)
        take(point.value);
    for (const Reference& reference : m_references)
        take(reference.value);
    // A little room around the values and lines, none below a zero they start from.
    const double room = (high - low) * 0.05 + 1e-6;
    const ui::chartscale::ValueAxis axis = ui::chartscale::fitValueAxis(
        low >= 0 && low < room ? low : low - room, high + room, room, MaxIntervals);
    const auto y = [&](double v) {
        return area.bottom() - (v - axis.low) / (axis.high - axis.low) * area.height();
    };
    p.setPen(ui::chartscale::blended(text, ui::chartscale::GridAlpha, background));
    for (double tick : axis.ticks)
        p.drawLine(QPointF(area.left(), y(tick)), QPointF(area.right(), y(tick)));
    p.setPen(text);
    for (double tick : axis.ticks)
        p.drawText(QRectF(0, y(tick) - 8, MarginLeft - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                   ui::chartscale::tickLabel(tick, axis.decimals));
    p.setPen(ui::chartscale::blended(text, ui::chartscale::FrameAlpha, background));
    p.drawRect(area);

    for (const Reference& reference : m_references) {
        p.setPen(QPen(ReferenceColour, 1, Qt::DashLine));
        p.drawLine(QPointF(area.left(), y(reference.value)),
                   QPointF(area.right(), y(reference.value)));
        p.drawText(QRectF(area.left() + 4, y(reference.value) - 16, area.width() - 8, 14),
                   Qt::AlignRight | Qt::AlignBottom, reference.label);
    }
    if (m_points.empty())
        return;

    const qint64 start = m_points.front().ms;
    const qint64 end = std::max(m_points.back().ms, start + 1);
    const auto x = [&](qint64 ms) {
        return area.left() + double(ms - start) / double(end - start) * area.width();
    };
    QPainterPath trend;
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        const QPointF at(x(m_points[i].ms), y(m_points[i].value));
        if (i == 0)
            trend.moveTo(at);
        else
            trend.lineTo(at);
    }
    p.setPen(QPen(TrendColour, 1));
    p.drawPath(trend);
    // Each run a point, as long as they can be told apart.
    if (int(m_points.size()) <= area.width() / (2 * PointRadius)) {
        p.setBrush(TrendColour);
        for (const Point& point : m_points)
            p.drawEllipse(QPointF(x(point.ms), y(point.value)), PointRadius, PointRadius);
    }
    p.setPen(text);
    const auto date = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd"));
    };
    p.drawText(QRect(area.left(), area.bottom() + 2, area.width(), MarginBottom - 2),
               Qt::AlignLeft | Qt::AlignTop, date(start));
    p.drawText(QRect(area.left(), area.bottom() + 2, area.width(), MarginBottom - 2),
               Qt::AlignRight | Qt::AlignTop, date(m_points.back().ms));
}

} // namespace historyview

#include "moc_TrendChart.cpp"
