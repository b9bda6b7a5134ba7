#include "ui/charts/Histogram.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr int LeftMargin = 40;
constexpr int RightMargin = 8;
constexpr int TopMargin = 16; // room for the marks' labels
constexpr int BottomMargin = 30;
const QColor BarColour(70, 110, 170);

} // namespace

Histogram::Histogram(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Histogram::setBars(double lower, double width, std::vector<qint64> counts) {
    m_lower = lower;
    m_width = width > 0 ? width : 1;
    m_counts = std::move(counts);
    update();
}

void Histogram::setMarks(std::vector<Mark> marks) {
    m_marks = std::move(marks);
    update();
}

void Histogram::setAxisName(const QString& name) {
    m_axisName = name;
    update();
}

double Histogram::axisLow() const {
    double low = m_counts.empty() ? 0 : m_lower;
    for (const Mark& mark : m_marks)
        low = std::min(low, mark.value);
    return low;
}

double Histogram::axisHigh() const {
    double high = m_counts.empty() ? 1 : m_lower + m_width * double(m_counts.size());
    for (const Mark& mark : m_marks)
        high = std::max(high, mark.value);
    return high > axisLow() ? high : axisLow() + 1;
}

qint64 Histogram::highestCount() const {
    const auto highest = std::max_element(m_counts.begin(), m_counts.end());
    return highest == m_counts.end() ? 0 : *highest;
}

QRect Histogram::plotArea() const {
    return rect().adjusted(LeftMargin, TopMargin, -RightMargin, -BottomMargin);
}

double Histogram::xOf(double value) const {
    const QRect area = plotArea();
    return area.left() + (value - axisLow()) / (axisHigh() - axisLow()) * area.width();
}

QRectF Histogram::barRect(int i) const {
    const qint64 highest = highestCount();
    if (i < 0 || std::size_t(i) >= m_counts.size() || highest == 0)
        return {};
    const QRect area = plotArea();
    const double left = xOf(m_lower + m_width * i);
    const double right = xOf(m_lower + m_width * (i + 1));
    const double height = double(m_counts[std::size_t(i)]) / double(highest) * area.height();
    return QRectF(left, area.bottom() + 1 - height, right - left, height);
}

QSize Histogram::sizeHint() const {
    return {400, 220};
}

QSize Histogram::minimumSizeHint() const {
    return {160, 100};
}

void Histogram::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = plotArea();
    painter.fillRect(area, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(area.adjusted(0, 0, -1, -1));

    painter.setPen(palette().color(QPalette::Base));
    for (int i = 0; i < int(m_counts.size()); ++i)
        painter.fillRect(barRect(i).adjusted(0.5, 0, -0.5, 0), BarColour);

    const QFontMetrics metrics = painter.fontMetrics();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(0, area.top() - metrics.height(), LeftMargin - 4, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(highestCount()));
    painter.drawText(
        QRect(0, area.bottom() - metrics.height() / 2, LeftMargin - 4, metrics.height()),
        Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
    const int labelTop = area.bottom() + 2;
    painter.drawText(QRect(area.left(), labelTop, area.width() / 3, metrics.height()),
                     Qt::AlignLeft, QString::number(axisLow(), 'g', 5));
    painter.drawText(
        QRect(area.right() - area.width() / 3, labelTop, area.width() / 3, metrics.height()),
        Qt::AlignRight, QString::number(axisHigh(), 'g', 5));
    painter.drawText(
        QRect(area.left(), labelTop + metrics.height(), area.width(), metrics.height()),
        Qt::AlignHCenter, m_axisName);

    for (const Mark& mark : m_marks) {
        const int x = int(std::lround(xOf(mark.value)));
        painter.setPen(QPen(mark.colour, 2, mark.style));
        painter.drawLine(x, area.top(), x, area.bottom());
        painter.drawText(QRect(x - 60, 0, 120, TopMargin), Qt::AlignCenter, mark.label);
    }
}

std::vector<Histogram::Mark> histogramMarks(const station::ChartLines& lines,
                                            std::optional<double> tolerance) {
    std::vector<Histogram::Mark> marks;
    if (tolerance)
        marks.push_back({*tolerance, QColor(200, 0, 0), QStringLiteral("T"), Qt::SolidLine});
    if (lines.centreLine)
        marks.push_back({*lines.centreLine, QColor(0, 130, 0), QStringLiteral("CL"), Qt::DashLine});
    if (lines.upperControlLimit && lines.lowerControlLimit) {
        marks.push_back(
            {*lines.upperControlLimit, QColor(220, 120, 0), QStringLiteral("UCL"), Qt::DashLine});
        marks.push_back(
            {*lines.lowerControlLimit, QColor(220, 120, 0), QStringLiteral("LCL"), Qt::DashLine});
    }
    return marks;
}

} // namespace ui

#include "moc_Histogram.cpp"
