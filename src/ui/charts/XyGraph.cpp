#include "ui/charts/XyGraph.h"

#include "ui/charts/ChartScale.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr int TickLength = 3;
constexpr int MarkerRadius = 4;
constexpr int MaxIntervals = 8;

bool validCursor(int cursor, const char* where) {
    if (cursor >= 1 && cursor <= XyGraph::CursorCount)
        return true;
    qWarning("XyGraph::%s: no cursor %d", where, cursor);
    return false;
}

int widestLabel(const QFontMetrics& fm, const QVector<double>& ticks, int decimals) {
    int widest = 0;
    for (const double v : ticks)
        widest = std::max(widest, fm.horizontalAdvance(chartscale::tickLabel(v, decimals)));
    return widest;
}

} // namespace

XyGraph::XyGraph(QWidget* parent) : QWidget(parent), m_repaint(this, [this] { update(); }) {}

void XyGraph::setAxisNames(const QString& xName, const QString& yName) {
    if (xName == m_xName && yName == m_yName)
        return;
    m_xName = xName;
    m_yName = yName;
    m_repaint.request();
}

bool XyGraph::setRange(Range& range, double low, double high) {
    if (!std::isfinite(low) || !std::isfinite(high))
        return false;
    const Range wanted{std::min(low, high), std::max(low, high)};
    if (wanted == range)
        return false;
    range = wanted;
    return true;
}

void XyGraph::setXRange(double low, double high) {
    if (setRange(m_x, low, high))
        m_repaint.request();
}

void XyGraph::setYRange(double low, double high) {
    if (setRange(m_y, low, high))
        m_repaint.request();
}

XyGraph::Range XyGraph::shown(const Range& range) {
    // A zero span would divide by zero; show the value in the middle of a unit span instead.
    if (range.high - range.low > 0)
        return range;
    return {range.low - 0.5, range.high + 0.5};
}

void XyGraph::setCursorPosition(int cursor, double x, double y) {
    if (!validCursor(cursor, "setCursorPosition") || !std::isfinite(x) || !std::isfinite(y))
        return;
    const QPointF position(x, y);
    QPointF& current = m_cursors[static_cast<std::size_t>(cursor - 1)];
    if (current.x() == position.x() && current.y() == position.y())
        return; // exact comparison: QPointF's == is fuzzy and would drop small moves
    current = position;
    m_repaint.request();
}

QPointF XyGraph::cursorPosition(int cursor) const {
    return validCursor(cursor, "cursorPosition") ? m_cursors[static_cast<std::size_t>(cursor - 1)]
                                                 : QPointF();
}

QColor XyGraph::cursorColour(int cursor) {
    switch (cursor) {
    case 1:
        return QColor(0, 80, 220);
    case 2:
        return QColor(220, 0, 0);
    default:
        return QColor();
    }
}

XyGraph::Layout XyGraph::layout() const {
    Layout result;
    const QFontMetrics fm(chartscale::smallFont(font()));
    const int textHeight = fm.height();

    // Vertical first: it depends on the font only, and the y labels decide the left margin.
    const int top = textHeight / 2 + 1;
    const int bottom = TickLength + 1 + textHeight + (m_xName.isEmpty() ? 0 : textHeight) + 1;
    const int areaHeight = std::max(1, height() - top - bottom);
    const Range y = shown(m_y);
    const int yIntervals = std::clamp(areaHeight / (2 * textHeight), 1, MaxIntervals);
    const double yStep = chartscale::niceStep((y.high - y.low) / yIntervals);
    result.yTicks = chartscale::ticks(y.low, y.high, yStep);
    result.yDecimals = chartscale::decimalsFor(yStep);

    const int nameWidth = m_yName.isEmpty() ? 0 : textHeight + 1;
    const int left =
        1 + nameWidth + widestLabel(fm, result.yTicks, result.yDecimals) + TickLength + 3;
    const int right = fm.averageCharWidth() + 2;
    const int areaWidth = std::max(1, width() - left - right);
    result.area = QRect(left, top, areaWidth, areaHeight);

    // x labels sit side by side, so their width sets how many fit; guess it from a first pass.
    const Range x = shown(m_x);
    double xStep = chartscale::niceStep((x.high - x.low) / std::clamp(areaWidth / 50, 1, 8));
    const QVector<double> guess = chartscale::ticks(x.low, x.high, xStep);
    const int slot =
        widestLabel(fm, guess, chartscale::decimalsFor(xStep)) + 3 * fm.averageCharWidth();
    xStep = chartscale::niceStep((x.high - x.low) /
                                 std::clamp(areaWidth / std::max(1, slot), 1, MaxIntervals));
    result.xTicks = chartscale::ticks(x.low, x.high, xStep);
    result.xDecimals = chartscale::decimalsFor(xStep);
    return result;
}

QRect XyGraph::plotArea() const {
    return layout().area;
}

QPointF XyGraph::toPixel(double x, double y, const QRect& area) const {
    const Range xr = shown(m_x);
    const Range yr = shown(m_y);
    return {area.left() + (x - xr.low) / (xr.high - xr.low) * (area.width() - 1),
            area.bottom() - (y - yr.low) / (yr.high - yr.low) * (area.height() - 1)};
}

QPointF XyGraph::toPixel(double x, double y) const {
    return toPixel(x, y, plotArea());
}

void XyGraph::paintEvent(QPaintEvent*) {
    const Layout l = layout();
    const QRect area = l.area;
    const QFont axisFont = chartscale::smallFont(font());
    const QFontMetrics fm(axisFont);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor grid = chartscale::blended(text, 35, palette().color(QPalette::Base));
    const QColor frame = chartscale::blended(text, 120, palette().color(QPalette::Window));

    QPainter p(this);
    // Aliased: crisp 1 px lines at this size, and reproducible pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(axisFont);
    p.fillRect(area, palette().color(QPalette::Base));

    for (const double v : l.yTicks) {
        const int y = qRound(toPixel(0, v, area).y());
        p.setPen(grid);
        p.drawLine(area.left(), y, area.right(), y);
        p.setPen(text);
        p.drawLine(area.left() - TickLength - 1, y, area.left() - 2, y);
        const QRect label(0, y - fm.height() / 2, area.left() - TickLength - 3, fm.height());
        p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, chartscale::tickLabel(v, l.yDecimals));
    }
    const int labelTop = area.bottom() + TickLength + 2;
    for (const double v : l.xTicks) {
        const int x = qRound(toPixel(v, 0, area).x());
        p.setPen(grid);
        p.drawLine(x, area.top(), x, area.bottom());
        p.setPen(text);
        p.drawLine(x, area.bottom() + 2, x, area.bottom() + TickLength + 1);
        const QString label = chartscale::tickLabel(v, l.xDecimals);
        const int w = fm.horizontalAdvance(label);
        // Centred under the tick, but pulled in where it would leave the widget.
        const int labelLeft = std::clamp(x - w / 2, 0, std::max(0, width() - w));
        p.drawText(QRect(labelLeft, labelTop, w, fm.height()), Qt::AlignCenter, label);
    }

    p.setPen(frame);
    p.drawRect(area.adjusted(-1, -1, 0, 0)); // a 1 px pen draws the rect one pixel larger

    p.setPen(text);
    if (!m_xName.isEmpty()) {
        const QRect name(area.left(), labelTop + fm.height(), area.width(), fm.height());
        p.drawText(name, Qt::AlignCenter, fm.elidedText(m_xName, Qt::ElideRight, name.width()));
    }
    chartscale::drawVerticalName(p, 1, area, m_yName);

    p.setClipRect(area);
    for (int cursor = 1; cursor <= CursorCount; ++cursor)
        drawCursor(p, cursor, area);
}

void XyGraph::drawCursor(QPainter& p, int cursor, const QRect& area) const {
    const QPointF exact = toPixel(m_cursors[static_cast<std::size_t>(cursor - 1)].x(),
                                  m_cursors[static_cast<std::size_t>(cursor - 1)].y(), area);
    // Far-off positions are pulled in to just outside the area: the clip hides them, and the
    // painter never sees coordinates too large for its fixed-point rasteriser.
    const int margin = MarkerRadius + 4;
    const QPoint c(
        qRound(std::clamp(exact.x(), area.left() - double(margin), area.right() + double(margin))),
        qRound(std::clamp(exact.y(), area.top() - double(margin), area.bottom() + double(margin))));
    const QColor colour = cursorColour(cursor);
    const bool setPoint = cursor == 1;

    // Lines start at the marker and run outwards, so the dash pattern is symmetric about it and
    // the marker itself stays uncluttered.
    const int gap = MarkerRadius + 2;
    QPen line(colour, 1, setPoint ? Qt::DashLine : Qt::SolidLine, Qt::FlatCap);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    p.drawLine(c.x() - gap, c.y(), area.left(), c.y());
    p.drawLine(c.x() + gap, c.y(), area.right(), c.y());
    p.drawLine(c.x(), c.y() - gap, c.x(), area.top());
    p.drawLine(c.x(), c.y() + gap, c.x(), area.bottom());

    p.setPen(QPen(colour, 1));
    if (setPoint) {
        // Hollow square, two pixels thick.
        p.drawRect(
            QRect(c.x() - MarkerRadius, c.y() - MarkerRadius, 2 * MarkerRadius, 2 * MarkerRadius));
        p.drawRect(QRect(c.x() - MarkerRadius + 1, c.y() - MarkerRadius + 1, 2 * MarkerRadius - 2,
                         2 * MarkerRadius - 2));
    } else {
        p.setBrush(colour);
        p.drawEllipse(c, MarkerRadius, MarkerRadius);
    }
}

QSize XyGraph::sizeHint() const {
    return {185, 115};
}

QSize XyGraph::minimumSizeHint() const {
    return {120, 80};
}

} // namespace ui

#include "moc_XyGraph.cpp"
