/*
 * Paints one item of a recorded run over the span held by the shared TimeSpan, and turns wheel,
 * drag and pointer movement into changes of that span or its cursor. The handlers do not repaint:
 * TimeSpan signals the change and the charts connected to it update themselves. Painting and the
 * conversions between pixels and time positions both start from layout(), which works out the
 * value axis and plot area afresh from the rows in view. Depending on how many rows the span
 * holds, the trace is drawn row by row or as one vertical line per pixel column.
 */
#include "review/RunChart.h"

#include "ui/charts/StripChart.h"
#include "ui/charts/XyGraph.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QWheelEvent>
#include <array>
#include <cmath>

namespace review {

namespace chartscale = ui::chartscale;
using station::DataItem;

namespace {

constexpr int MaxIntervals = 6;
constexpr double MinimumSpan = 10.0;
// A wheel notch makes the span this much shorter.
constexpr double ZoomPerNotch = 0.8;
constexpr int WheelNotch = 120;
// A press that moves less than this is a click: it sets the cursor.
constexpr int DragThreshold = 3;
// Tick steps of the time axis, in seconds.
constexpr std::array<double, 20> TimeSteps = {1,     2,     5,     10,    15,     30,    60,
                                              120,   300,   600,   900,   1800,   3600,  7200,
                                              10800, 21600, 43200, 86400, 172800, 604800};
const QColor OutOfToleranceShade(255, 0, 0, 40);
const QColor OutOfToleranceMark(220, 0, 0);
const QColor CursorColour(200, 0, 0);

} // namespace

// File and span are kept by reference and must outlive the chart. The column is looked up once,
// here, so the item has to keep its column when the file is reloaded.
RunChart::RunChart(const ReviewedFile& file, DataItem item, TimeSpan& span, QWidget* parent)
    : QWidget(parent), m_file(file), m_item(item), m_column(file.run.columnOf(item)), m_span(span) {
    // Without tracking, Qt sends move events only while a button is held, and the cursor would not
    // follow the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCursor(Qt::CrossCursor);
    connect(&span, &TimeSpan::spanChanged, this, qOverload<>(&QWidget::update));
    connect(&span, &TimeSpan::cursorChanged, this, qOverload<>(&QWidget::update));
}

// Delta C takes its reference from the tolerance, which can change while the chart exists; the set
// values come from the file's header. Items without a reference get no line and do not widen the
// value axis.
std::optional<double> RunChart::referenceValue() const {
    const record::RecordHeader& header = m_file.run.header();
    switch (m_item) {
    case DataItem::DeltaC:
        return m_file.tolerance;
    case DataItem::Xs:
        return header.setXs;
    case DataItem::Yi:
        return header.setYi;
    case DataItem::IntM:
        return header.setIntM;
    default:
        return std::nullopt;
    }
}

RunChart::Layout RunChart::layout() const {
    const record::RecordedRun& run = m_file.run;
    // The rows in view are [first, end): a row exactly at from() belongs to the span, one exactly
    // at to() does not.
    const qint64 first = run.firstRowAtOrAfter(m_span.from());
    const qint64 end = run.firstRowAtOrAfter(m_span.to());
    // The neighbours outside the span are drawn too, as the lines to them cross its edges.
    record::MinMax extremes = m_file.indexes.at(std::size_t(m_column))
                                  .of(run.column(m_column), std::max<qint64>(first - 1, 0),
                                      std::min(end + 1, run.rowCount()));
    // Delta C keeps 0, its lower limit, in sight.
    if (m_item == DataItem::DeltaC)
        extremes.take(0, 0);
    // With no rows to go by, the axis is fitted around 0 and the reference value, if there is one.
    double low = extremes.empty ? 0 : extremes.min;
    double high = extremes.empty ? 0 : extremes.max;
    if (const std::optional<double> reference = referenceValue()) {
        // The reference line has to lie within the axis even when the measured values stay far
        // from it.
        low = std::min(low, *reference);
        high = std::max(high, *reference);
    }
    Layout result;
    result.axis = chartscale::fitValueAxis(low, high, MinimumSpan, MaxIntervals);
    const QFontMetrics fm(chartscale::smallFont(font()));
    // From the left edge: 2 pixels, the item's name written vertically (one text height), 2
    // pixels, the value labels, and 5 pixels up to the plot. The label width depends on the fitted
    // axis, so the area can shift when the values in view change.
    const int left = 2 + fm.height() + 2 + chartscale::valueLabelWidth(fm, result.axis) + 5;
    const int top = fm.height() / 2 + 1;
    const int bottom = fm.height() + 6; // the time labels
    // At least one pixel each way, as positionAtX() and the panning divide by the width, and a
    // very small widget would otherwise give 0 or less.
    result.area =
        QRect(left, top, std::max(1, width() - left - 6), std::max(1, height() - top - bottom));
    return result;
}

QRect RunChart::plotArea() const {
    return layout().area;
}

// The inverse of xOf(). With the area starting at x = 50, 600 pixels wide, and a span from 100 to
// 160, x = 350 gives 100 + 300 / 600 * 60 = 130. An x outside the area gives a position outside
// the span; TimeSpan does the clamping.
double RunChart::positionAtX(double x) const {
    const QRect area = plotArea();
    return m_span.from() + (x - area.left()) / area.width() * (m_span.to() - m_span.from());
}

double RunChart::xOfPosition(double position) const {
    return xOf(position, plotArea());
}

// Takes the area as a parameter so that loops over rows and ticks do not work out the whole layout
// for each point. The division relies on TimeSpan keeping the span longer than 0.
double RunChart::xOf(double position, const QRect& area) const {
    return area.left() + (position - m_span.from()) / (m_span.to() - m_span.from()) * area.width();
}

void RunChart::paintEvent(QPaintEvent*) {
    const Layout l = layout();
    const QRect& area = l.area;
    const QColor text = palette().color(QPalette::WindowText);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(chartscale::smallFont(font()));

    // Delta C out of tolerance: above the tolerance or below 0, shaded as the live chart's red.
    const std::optional<double> reference = referenceValue();
    // The upper band ends one pixel above the tolerance line and the lower one starts one pixel
    // below the zero line, so both limits themselves count as within tolerance. layout() has put 0
    // and the tolerance on the axis for this.
    if (m_item == DataItem::DeltaC && reference) {
        const int toleranceY = qRound(chartscale::valueToY(l.axis, *reference, area));
        const int zeroY = qRound(chartscale::valueToY(l.axis, 0, area));
        p.fillRect(QRect(area.left(), area.top(), area.width(), toleranceY - area.top()),
                   OutOfToleranceShade);
        p.fillRect(QRect(area.left(), zeroY + 1, area.width(), area.bottom() - zeroY),
                   OutOfToleranceShade);
    }
    chartscale::drawValueAxis(p, area, l.axis, text);
    p.setPen(text);
    chartscale::drawVerticalName(p, 2, area, station::dataItemCaptions().at(int(m_item) - 1));
    drawTimeAxis(p, area);

    // From here on drawing is cut to the plot, since the lines to rows outside the span run past
    // its edges. The axes come before this because their labels lie outside the area.
    p.setClipRect(area.adjusted(0, 0, 1, 1));
    if (reference) {
        const bool tolerance = m_item == DataItem::DeltaC;
        p.setPen(QPen(tolerance ? QColor::fromRgb(ui::StripChart::ToleranceColour)
                                : ui::XyGraph::cursorColour(1),
                      1, tolerance ? Qt::SolidLine : Qt::DashLine));
        const int y = qRound(chartscale::valueToY(l.axis, *reference, area));
        p.drawLine(area.left(), y, area.right(), y);
    }
    const record::RecordedRun& run = m_file.run;
    const qint64 first = run.firstRowAtOrAfter(m_span.from());
    const qint64 end = run.firstRowAtOrAfter(m_span.to());
    // In an area 600 pixels wide, 600 rows are drawn one by one and 601 go to drawColumns(). The
    // range for drawRows() takes in one neighbour on each side, as layout() does, but stays within
    // the rows of the file.
    if (end - first <= area.width())
        drawRows(p, l, std::max<qint64>(first - 1, 0), std::min(end + 1, run.rowCount()));
    else
        drawColumns(p, l);

    // A cursor outside the span in view needs no test of its own: the clip region cuts its line
    // away.
    if (m_span.hasCursor()) {
        p.setPen(QPen(CursorColour, 1, Qt::DashLine));
        const int x = qRound(xOf(m_span.cursor(), area));
        p.drawLine(x, area.top(), x, area.bottom());
    }
}

// Draws the rows [first, end) as one polyline. Dots are added while there are more than 4 pixels
// per point: in an area 600 pixels wide, 149 points get them and 150 do not, as 150 * 4 is no
// longer below 600.
void RunChart::drawRows(QPainter& p, const Layout& l, qint64 first, qint64 end) const {
    const record::RecordedRun& run = m_file.run;
    const bool marked = m_item == DataItem::DeltaC;
    QPolygonF line;
    line.reserve(end - first);
    std::vector<QPointF> outside;
    for (qint64 row = first; row < end; ++row) {
        const qint16 v = run.value(m_column, row);
        const QPointF point(xOf(run.rowPosition(row), l.area),
                            chartscale::valueToY(l.axis, v, l.area));
        line << point;
        if (marked && station::isOutOfTolerance(v, m_file.tolerance))
            outside.push_back(point);
    }
    p.setPen(QPen(QColor::fromRgb(ui::StripChart::MeasuredColour), 1));
    p.drawPolyline(line);
    // Each row is a dot once there is room to tell them apart.
    if (line.size() * 4 < l.area.width())
        for (const QPointF& point : line)
            p.drawEllipse(point, 1.5, 1.5);
    // The marks come last so that neither the trace nor the dots cover them.
    p.setPen(QPen(OutOfToleranceMark, 3));
    for (const QPointF& point : outside)
        p.drawPoint(point);
}

// Cost follows the width of the area rather than the number of rows: the column bounds split the
// span into one range of rows per pixel, and the index supplies the extremes of each range.
void RunChart::drawColumns(QPainter& p, const Layout& l) const {
    const record::RecordedRun& run = m_file.run;
    const int columns = l.area.width();
    const std::vector<qint64> bounds =
        record::columnBounds(run, m_span.from(), m_span.to(), columns);
    const std::vector<record::MinMax> extremes =
        record::decimate(run.column(m_column), m_file.indexes.at(std::size_t(m_column)), bounds);
    const bool marked = m_item == DataItem::DeltaC;
    // One vertical line per pixel column, drawn in one call.
    QVector<QLine> lines;
    // Testing a column's two extremes is enough: the tolerated values form one range from 0 to the
    // tolerance, so if some value leaves it, the smallest or the largest does.
    QVector<QLine> outside;
    lines.reserve(columns);
    const record::MinMax* previous = nullptr;
    for (int c = 0; c < columns; ++c) {
        const record::MinMax& column = extremes[std::size_t(c)];
        if (column.empty)
            continue;
        // Joined to the column before, so the trace stays one line.
        double low = column.min;
        double high = column.max;
        // If the column before spans 10 to 20 and this one 30 to 40, the line is drawn from 20 to
        // 40 and meets it. Coming down from 30 to 40 into 10 to 20, it is drawn from 10 to 30.
        // Columns that already overlap are left as they are.
        if (previous) {
            low = std::min<double>(low, previous->max);
            high = std::max<double>(high, previous->min);
        }
        const int x = l.area.left() + c;
        lines.append(QLine(x, qRound(chartscale::valueToY(l.axis, low, l.area)), x,
                           qRound(chartscale::valueToY(l.axis, high, l.area))));
        // A mark along the foot of each column that holds a value out of tolerance.
        if (marked && (station::isOutOfTolerance(column.max, m_file.tolerance) ||
                       station::isOutOfTolerance(column.min, m_file.tolerance)))
            outside.append(QLine(x, l.area.bottom() - 3, x, l.area.bottom()));
        // Points at the measured extremes, not at the lengthened line, so joins do not add up from
        // column to column. Empty columns leave it alone, which lets the trace continue across a
        // gap.
        previous = &column;
    }
    p.setPen(QPen(QColor::fromRgb(ui::StripChart::MeasuredColour), 1));
    p.drawLines(lines);
    p.setPen(QPen(OutOfToleranceMark, 1));
    p.drawLines(outside);
}

// Uses the font and pen colour set on the painter by the caller, for the label widths and the
// grid, and leaves its own pen behind.
void RunChart::drawTimeAxis(QPainter& p, const QRect& area) const {
    const QFontMetrics fm(p.font());
    const double span = m_span.to() - m_span.from();
    const int labelWidth = fm.horizontalAdvance(QStringLiteral("00-00 00:00:00")) + 8;
    // The smallest step whose ticks leave room for a label wins. With 600 seconds on 600 pixels
    // and labels 90 pixels wide, 60 seconds gives only 60 pixels, so the step is 120. If none is
    // wide enough, the longest step stays.
    double step = TimeSteps.back();
    for (const double candidate : TimeSteps)
        if (candidate / span * area.width() >= labelWidth) {
            step = candidate;
            break;
        }
    // Ticks lie on multiples of the step, so they move with the data while panning: a span from
    // 1000 with a step of 300 has its first tick at 1200.
    const double firstTick = std::ceil(m_span.from() / step) * step;
    QColor grid = p.pen().color();
    grid.setAlpha(40);
    const QColor text = palette().color(QPalette::WindowText);
    for (double tick = firstTick; tick <= m_span.to(); tick += step) {
        const int x = qRound(xOf(tick, area));
        p.setPen(grid);
        p.drawLine(x, area.top(), x, area.bottom());
        p.setPen(text);
        p.drawLine(x, area.bottom() + 1, x, area.bottom() + 3);
        const QDateTime time = record::localDateTimeOf(record::LocalSeconds(tick));
        const QString label = time.toString(step >= 86400 ? QStringLiteral("MM-dd")
                                            : step >= 60  ? QStringLiteral("HH:mm")
                                                          : QStringLiteral("HH:mm:ss"));
        // The day beside the first label, so every picture says which day it shows.
        const QString shown = tick == firstTick && step < 86400
                                  ? time.toString(QStringLiteral("MM-dd ")) + label
                                  : label;
        // Centred on its tick, but never cut by the chart's edges.
        const int shownWidth = fm.horizontalAdvance(shown);
        const int left = std::clamp(x - shownWidth / 2, 0, std::max(0, width() - shownWidth));
        p.drawText(QRect(left, area.bottom() + 4, shownWidth, fm.height()),
                   Qt::AlignLeft | Qt::AlignTop, shown);
    }
}

// Two notches forward give 0.8 * 0.8 = 0.64 of the span, and one back gives 1 / 0.8 = 1.25 times
// it. Fractions of a notch, as touchpads send them, zoom in proportion. Purely sideways scrolling
// gives 0 and changes nothing.
void RunChart::wheelEvent(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / double(WheelNotch);
    if (notches != 0)
        m_span.zoomAround(positionAtX(event->position().x()), std::pow(ZoomPerNotch, notches));
    // Accepted in either case, so that a scroll area around the chart does not scroll as well.
    event->accept();
}

void RunChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_dragFrom = event->position().x();
}

// While the left button drags, the pointer pans and leaves the cursor alone; otherwise it sets the
// cursor.
void RunChart::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    if (m_dragFrom && (event->buttons() & Qt::LeftButton)) {
        if (std::abs(x - *m_dragFrom) < DragThreshold)
            return;
        const QRect area = plotArea();
        // Dragging right shows earlier times: 30 pixels to the right in an area of 600 with a span
        // of 60 seconds pans by -3 seconds.
        m_span.panBy((*m_dragFrom - x) / area.width() * (m_span.to() - m_span.from()));
        // The next pan is measured from here, as the span has already moved by this one. The
        // threshold therefore applies to each step, and smaller movements add up until they reach
        // it.
        m_dragFrom = x;
        return;
    }
    m_span.setCursor(positionAtX(x));
}

void RunChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_dragFrom.reset();
}

// Qt sends this in place of the second press, so m_dragFrom stays empty and no pan follows.
void RunChart::mouseDoubleClickEvent(QMouseEvent*) {
    m_span.showWhole();
}

QSize RunChart::sizeHint() const {
    return {760, 120};
}

QSize RunChart::minimumSizeHint() const {
    return {240, 90};
}

} // namespace review

#include "moc_RunChart.cpp"
