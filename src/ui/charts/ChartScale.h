#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QVector>
#include <algorithm>
#include <cmath>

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

// The opaque colour that `over` drawn at `alpha` (0 to 255) on `under` looks like. Charts draw
// their grid and frame with it: the raster engine fills translucent lines on a pool of threads,
// which costs more in waking them than a chart's few lines are worth.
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

} // namespace ui::chartscale
