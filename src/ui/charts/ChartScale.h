#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <limits>

// Small helpers shared by the chart widgets: "nice" tick steps and compact labels.
namespace ui::chartscale {

// Smallest step of the form 1, 2 or 5 x 10^n that is >= raw.
inline double niceStep(double raw) {
    if (!(raw > 0) || !std::isfinite(raw))
        return 1.0;
    const double base = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / base;
    // The small tolerance keeps 0.3 / 0.1 = 2.9999... from jumping to the next step.
    const double nice = f <= 1.0 + 1e-9   ? 1.0
                        : f <= 2.0 + 1e-9 ? 2.0
                        : f <= 5.0 + 1e-9 ? 5.0
                                          : 10.0;
    return nice * base;
}

// The next larger nice step (1 -> 2 -> 5 -> 10).
inline double nextNiceStep(double step) {
    return niceStep(step * 1.5);
}

// Enough decimals to tell neighbouring ticks apart, no more.
inline int decimalsFor(double step) {
    if (!(step > 0) || step >= 1.0)
        return 0;
    return std::min(10, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

inline QString tickLabel(double value, int decimals) {
    return QString::number(value == 0 ? 0.0 : value, 'f', decimals); // no "-0"
}

// Multiples of step inside [low, high]. Counted with an integer so that huge values with a tiny
// step cannot loop forever; absurd requests give no ticks rather than thousands.
inline QVector<double> ticks(double low, double high, double step) {
    QVector<double> result;
    if (!(step > 0) || !std::isfinite(low) || !std::isfinite(high))
        return result;
    const double first = std::ceil(low / step - 1e-9);
    const double last = std::floor(high / step + 1e-9);
    if (!(last >= first) || last - first > 100)
        return result;
    const int count = static_cast<int>(last - first) + 1;
    for (int i = 0; i < count; ++i)
        result.append((first + i) * step);
    return result;
}

// How strongly the grid and the frame show the text colour (0 to 255).
constexpr int GridAlpha = 40;
constexpr int FrameAlpha = 120;

// The opaque colour that `over` drawn at `alpha` (0 to 255) on `under` looks like. A chart that
// repaints often draws its grid and frame with it: the raster engine fills translucent lines on a
// pool of threads, which costs more in waking them than a chart's few lines are worth.
inline QColor blended(const QColor& over, int alpha, const QColor& under) {
    const auto mix = [alpha](int a, int b) {
        return (a * alpha + b * (255 - alpha) + 127) / 255;
    };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()),
                  mix(over.blue(), under.blue()));
}

// Axis text is smaller than the body text so that the charts stay readable when small.
inline QFont smallFont(QFont font) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(6.5, font.pointSizeF() * 0.8));
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(9, font.pixelSize() * 4 / 5));
    return font;
}

// Writes an axis name upwards along the left edge, centred on the plot area's height.
inline void drawVerticalName(QPainter& p, int left, const QRect& area, const QString& name) {
    if (name.isEmpty())
        return;
    const QFontMetrics fm(p.font());
    p.save();
    p.translate(left, area.center().y());
    p.rotate(-90);
    const int length = area.height();
    p.drawText(QRect(-length / 2, 0, length, fm.height()), Qt::AlignCenter,
               fm.elidedText(name, Qt::ElideRight, length));
    p.restore();
}

// A value axis: its range rounded out to whole tick steps, its ticks and their decimals.
struct ValueAxis {
    double low = 0;
    double high = 1;
    double step = 1;
    QVector<double> ticks;
    int decimals = 0;
};

// The axis for values from low to high: at least minimumSpan wide (grown away from 0, so that an
// all-positive range keeps 0 at the bottom), rounded out to a 1/2/5 x 10^n step with at most
// maxIntervals intervals.
inline ValueAxis fitValueAxis(double low, double high, double minimumSpan, int maxIntervals) {
    // Overflowing spans (values near DBL_MAX) are not worth a sensible axis, only a sane one.
    if (!std::isfinite(high - low)) {
        low = std::max(low, -std::numeric_limits<double>::max() / 4);
        high = std::min(high, std::numeric_limits<double>::max() / 4);
    }
    if (high - low < minimumSpan) {
        const double extra = minimumSpan - (high - low);
        if (low >= 0) {
            high += extra;
        } else if (high <= 0) {
            low -= extra;
        } else {
            low -= extra / 2;
            high += extra / 2;
        }
    }
    double step = niceStep((high - low) / maxIntervals);
    for (int guard = 0; guard < 8; ++guard) {
        if (std::ceil(high / step) - std::floor(low / step) <= maxIntervals)
            break;
        step = nextNiceStep(step);
    }
    ValueAxis axis;
    axis.low = std::floor(low / step) * step;
    axis.high = std::ceil(high / step) * step;
    axis.step = step;
    axis.ticks = ticks(axis.low, axis.high, step);
    axis.decimals = decimalsFor(step);
    return axis;
}

// Keeps values at the range limits off the frame of a plot area.
constexpr int ValueInset = 3;
inline int valueInsetFor(const QRect& area) {
    return area.height() > 4 * ValueInset ? ValueInset : 0;
}

// The pixel row of a value on an axis drawn in `area`.
inline double valueToY(const ValueAxis& axis, double value, const QRect& area) {
    const int inset = valueInsetFor(area);
    const double t = (value - axis.low) / (axis.high - axis.low);
    return area.bottom() - inset - t * (area.height() - 1 - 2 * inset);
}

// Width of the widest tick label of the axis (at least two digits).
inline int valueLabelWidth(const QFontMetrics& fm, const ValueAxis& axis) {
    int width = fm.horizontalAdvance(QStringLiteral("00"));
    for (const double v : axis.ticks)
        width = std::max(width, fm.horizontalAdvance(tickLabel(v, axis.decimals)));
    return width;
}

// The grid lines across the plot area, one per tick.
inline void drawValueGrid(QPainter& p, const QRect& area, const ValueAxis& axis,
                          const QColor& grid) {
    p.setPen(grid);
    for (const double v : axis.ticks) {
        const int y = qRound(valueToY(axis, v, area));
        p.drawLine(area.left(), y, area.right(), y);
    }
}

// The tick marks and labels left of the plot area (every tick's, or every second, fifth, ...
// one's when ticks lie closer than a line of text) and the frame around it.
inline void drawValueLabels(QPainter& p, const QRect& area, const ValueAxis& axis,
                            const QColor& text, const QColor& frame) {
    const QFontMetrics fm(p.font());
    const double step =
        axis.ticks.size() > 1 ? axis.ticks[1] - axis.ticks[0] : axis.high - axis.low;
    const double tickPixels =
        step / (axis.high - axis.low) * (area.height() - 1 - 2 * valueInsetFor(area));
    int labelEvery = 1;
    while (labelEvery < 8 && tickPixels * labelEvery < fm.height())
        ++labelEvery;
    p.setPen(text);
    for (const double v : axis.ticks) {
        if (std::abs(qRound64(v / step)) % labelEvery != 0)
            continue;
        const int y = qRound(valueToY(axis, v, area));
        p.drawLine(area.left() - 4, y, area.left() - 3, y);
        const QRect label(0, y - fm.height() / 2, area.left() - 5, fm.height());
        p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, tickLabel(v, axis.decimals));
    }
    p.setPen(frame);
    p.drawRect(area.adjusted(-1, -1, 0, 0)); // a 1 px pen draws the rect one pixel larger
}

// The whole value axis in the text colour: a faint grid, labels and a frame, translucent so that
// they read on whatever the plot area shows.
inline void drawValueAxis(QPainter& p, const QRect& area, const ValueAxis& axis,
                          const QColor& text) {
    QColor grid = text;
    grid.setAlpha(GridAlpha);
    drawValueGrid(p, area, axis, grid);
    QColor frame = text;
    frame.setAlpha(FrameAlpha);
    drawValueLabels(p, area, axis, text, frame);
}

} // namespace ui::chartscale
