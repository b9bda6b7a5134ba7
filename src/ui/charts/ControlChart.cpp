#include "ui/charts/ControlChart.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <cmath>

namespace ui {

using station::ChartPoint;

namespace {

constexpr int AxisLabelsWidth = 44;
constexpr int LineLabelsWidth = 70; // room for the lines' labels
constexpr int ChartsTop = 4;
constexpr int RecordLabelsHeight = 18; // the first and last record
constexpr int PartGap = 6;
constexpr int PointRadius = 2;
constexpr int MarkRadius = 4;
constexpr int HoverPixels = 6;
constexpr int ChartIntervals = 4;
constexpr double ChartMinimumSpan = 1.0;

const QColor PointColour(40, 70, 150);
const QColor CentreColour(0, 130, 0);
const QColor LimitColour(220, 120, 0);
const QColor RaisedColour(210, 0, 0);

// How much of the height each part takes.
int weightOf(ControlChart::Part part) {
    return part == ControlChart::Part::Individuals ? 3 : 2;
}

QString partTitle(ControlChart::Part part) {
    switch (part) {
    case ControlChart::Part::Individuals:
        return QObject::tr("Individuals");
    case ControlChart::Part::MovingRange:
        return QObject::tr("Moving range");
    case ControlChart::Part::Ewma:
        return QObject::tr("EWMA");
    }
    return {};
}

bool finite(double value) {
    return std::isfinite(value);
}

// A horizontal line across the plot with its label and value right of it.
struct Line {
    double value;
    QColor colour;
    QString label;
};

} // namespace

ControlChart::ControlChart(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
}

void ControlChart::setChart(const station::ChartLines& lines, std::vector<ChartPoint> points,
                            bool showEwma) {
    m_lines = lines;
    m_points = std::move(points);
    m_showEwma = showEwma;
    update();
}

void ControlChart::setAxisName(const QString& name) {
    m_axisName = name;
    update();
}

QRect ControlChart::area(Part part) const {
    if (part == Part::Ewma && !m_showEwma)
        return {};
    const std::array<Part, 3> parts{Part::Individuals, Part::MovingRange, Part::Ewma};
    int total = 0;
    for (Part p : parts)
        if (p != Part::Ewma || m_showEwma)
            total += weightOf(p);
    const int shown = m_showEwma ? 3 : 2;
    const int room = height() - ChartsTop - RecordLabelsHeight - (shown - 1) * PartGap;
    int top = ChartsTop;
    for (Part p : parts) {
        if (p == Part::Ewma && !m_showEwma)
            continue;
        const int partHeight = room * weightOf(p) / total;
        if (p == part)
            return QRect(AxisLabelsWidth, top,
                         std::max(1, width() - AxisLabelsWidth - LineLabelsWidth),
                         std::max(1, partHeight));
        top += partHeight + PartGap;
    }
    return {};
}

double ControlChart::valueOf(Part part, int i) const {
    const ChartPoint& point = m_points[std::size_t(i)];
    switch (part) {
    case Part::Individuals:
        return point.deltaC;
    case Part::MovingRange:
        return point.movingRange;
    case Part::Ewma:
        return point.ewma;
    }
    return station::NoValue;
}

chartscale::ValueAxis ControlChart::axisOf(Part part) const {
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    const auto take = [&](std::optional<double> value) {
        if (value && finite(*value)) {
            low = std::min(low, *value);
            high = std::max(high, *value);
        }
    };
    for (int i = 0; i < int(m_points.size()); ++i) {
        take(valueOf(part, i));
        if (part == Part::Ewma && m_lines.centreLine && finite(m_points[std::size_t(i)].ewma)) {
            take(*m_lines.centreLine + m_points[std::size_t(i)].ewmaHalfWidth);
            take(*m_lines.centreLine - m_points[std::size_t(i)].ewmaHalfWidth);
        }
    }
    switch (part) {
    case Part::Individuals:
        take(m_lines.centreLine);
        take(m_lines.upperControlLimit);
        take(m_lines.lowerControlLimit);
        break;
    case Part::MovingRange:
        take(0.0);
        take(m_lines.movingRangeUpperLimit);
        break;
    case Part::Ewma:
        take(m_lines.centreLine);
        break;
    }
    if (low > high)
        low = high = 0;
    return chartscale::fitValueAxis(low, high, ChartMinimumSpan, ChartIntervals);
}

QPointF ControlChart::pointPosition(Part part, int i) const {
    const QRect plot = area(part);
    if (plot.isEmpty() || i < 0 || i >= int(m_points.size()))
        return {};
    const chartscale::ValueAxis axis = axisOf(part);
    const double x = plot.left() + (i + 0.5) * plot.width() / double(m_points.size());
    return {x, chartscale::valueToY(axis, valueOf(part, i), plot)};
}

int ControlChart::pointAt(int x) const {
    const QRect plot = area(Part::Individuals);
    if (m_points.empty() || plot.isEmpty())
        return -1;
    const double step = plot.width() / double(m_points.size());
    const int i = int(std::floor((x - plot.left()) / step));
    if (i < 0 || i >= int(m_points.size()))
        return -1;
    const double centre = plot.left() + (i + 0.5) * step;
    return std::abs(centre - x) <= std::max(step / 2, double(HoverPixels)) ? i : -1;
}

QString ControlChart::pointText(int i) const {
    if (i < 0 || i >= int(m_points.size()))
        return {};
    const ChartPoint& point = m_points[std::size_t(i)];
    QStringList lines;
    lines << tr("Record %1: %2 %3").arg(point.record).arg(m_axisName).arg(point.deltaC);
    if (finite(point.movingRange))
        lines << tr("Moving range %1").arg(point.movingRange);
    if (finite(point.ewma))
        lines << tr("EWMA %1").arg(point.ewma, 0, 'f', 2);
    for (int r = 0; r < station::RunRuleCount; ++r)
        if (point.raised.contains(station::RunRule(r)))
            lines << QStringLiteral("%1: %2").arg(station::runRuleName(station::RunRule(r)),
                                                  station::runRuleDescription(station::RunRule(r)));
    return lines.join(u'\n');
}

QSize ControlChart::sizeHint() const {
    return {420, 260};
}

QSize ControlChart::minimumSizeHint() const {
    return {200, 140};
}

bool ControlChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int i = pointAt(help->pos().x());
        if (i >= 0)
            QToolTip::showText(help->globalPos(), pointText(i), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void ControlChart::paintPart(QPainter& painter, Part part) const {
    const QRect plot = area(part);
    if (plot.isEmpty())
        return;
    const QColor text = palette().color(QPalette::WindowText);
    painter.fillRect(plot, palette().color(QPalette::Base));
    const chartscale::ValueAxis axis = axisOf(part);
    chartscale::drawValueAxis(painter, plot, axis, text);
    const auto yOf = [&](double value) {
        return chartscale::valueToY(axis, value, plot);
    };
    const double step = plot.width() / double(std::max<std::size_t>(1, m_points.size()));
    const auto xOf = [&](int i) {
        return plot.left() + (i + 0.5) * step;
    };
    const auto positionOf = [&](int i) {
        return QPointF(xOf(i), yOf(valueOf(part, i)));
    };

    std::vector<Line> lines;
    const QString preliminary = m_lines.preliminary ? QStringLiteral("*") : QString();
    switch (part) {
    case Part::Individuals:
        if (m_lines.centreLine)
            lines.push_back({*m_lines.centreLine, CentreColour, QStringLiteral("CL")});
        if (m_lines.upperControlLimit)
            lines.push_back({*m_lines.upperControlLimit, LimitColour, QStringLiteral("UCL")});
        if (m_lines.lowerControlLimit)
            lines.push_back({*m_lines.lowerControlLimit, LimitColour, QStringLiteral("LCL")});
        break;
    case Part::MovingRange:
        if (m_lines.movingRangeMean)
            lines.push_back({*m_lines.movingRangeMean, CentreColour, QStringLiteral("MR")});
        if (m_lines.movingRangeUpperLimit)
            lines.push_back({*m_lines.movingRangeUpperLimit, LimitColour, QStringLiteral("UCL")});
        break;
    case Part::Ewma:
        if (m_lines.centreLine)
            lines.push_back({*m_lines.centreLine, CentreColour, QStringLiteral("CL")});
        break;
    }
    const QFontMetrics metrics(painter.font());
    for (const Line& line : lines) {
        const int y = qRound(yOf(line.value));
        painter.setPen(QPen(line.colour, 1.5, Qt::DashLine));
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(line.colour.darker(120));
        painter.drawText(QRect(plot.right() + 4, y - metrics.height() / 2, LineLabelsWidth - 4,
                               metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1 %2%3").arg(
                             line.label, QString::number(line.value, 'f', 2), preliminary));
    }

    const int count = int(m_points.size());
    // The EWMA's limits widen step by step after the baseline.
    if (part == Part::Ewma && m_lines.centreLine) {
        painter.setPen(QPen(LimitColour, 1.5, Qt::DashLine));
        for (int side : {1, -1}) {
            QPolygonF limit;
            for (int i = 0; i < count; ++i) {
                const ChartPoint& point = m_points[std::size_t(i)];
                if (!finite(point.ewmaHalfWidth))
                    continue;
                limit << QPointF(xOf(i), yOf(*m_lines.centreLine + side * point.ewmaHalfWidth));
            }
            painter.drawPolyline(limit);
        }
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(PointColour, 1));
    QPolygonF trace;
    for (int i = 0; i < count; ++i) {
        if (!finite(valueOf(part, i))) {
            painter.drawPolyline(trace);
            trace.clear();
            continue;
        }
        trace << positionOf(i);
    }
    painter.drawPolyline(trace);
    painter.setBrush(PointColour);
    const bool markRaised = part != Part::MovingRange;
    for (int i = 0; i < count; ++i) {
        if (!finite(valueOf(part, i)))
            continue;
        const QPointF at = positionOf(i);
        const ChartPoint& point = m_points[std::size_t(i)];
        const bool ewmaRaised = point.raised.contains(station::RunRule::Ewma);
        const bool raised =
            part == Part::Ewma
                ? ewmaRaised
                : (point.raised.bits() & ~station::RuleSet::bit(station::RunRule::Ewma)) != 0;
        if (markRaised && raised) {
            painter.setPen(QPen(RaisedColour, 1));
            painter.setBrush(RaisedColour);
            painter.drawEllipse(at, MarkRadius, MarkRadius);
            painter.setPen(QPen(PointColour, 1));
            painter.setBrush(PointColour);
        } else if (count <= plot.width() / (2 * PointRadius + 1)) {
            painter.drawEllipse(at, PointRadius, PointRadius);
        }
    }
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);

    painter.setPen(text);
    painter.drawText(plot.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop,
                     part == Part::Individuals && !m_axisName.isEmpty()
                         ? QStringLiteral("%1: %2").arg(partTitle(part), m_axisName)
                         : partTitle(part));
}

void ControlChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(chartscale::smallFont(font()));
    for (Part part : {Part::Individuals, Part::MovingRange, Part::Ewma})
        paintPart(painter, part);
    if (m_points.empty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(area(Part::Individuals), Qt::AlignCenter, tr("No measurements yet"));
        return;
    }
    // The first and last record under the lowest chart.
    const QRect lowest = area(m_showEwma ? Part::Ewma : Part::MovingRange);
    const QRect labels(lowest.left(), lowest.bottom() + 2, lowest.width(), RecordLabelsHeight - 2);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(labels, Qt::AlignLeft | Qt::AlignTop,
                     tr("record %1").arg(m_points.front().record));
    painter.drawText(labels, Qt::AlignRight | Qt::AlignTop,
                     tr("record %1").arg(m_points.back().record));
}

} // namespace ui

#include "moc_ControlChart.cpp"
