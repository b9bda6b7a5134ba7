#pragma once

#include "ui/toolkit/DisplayRefresh.h"

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>
#include <array>

class QPainter;

namespace ui {

// An XY graph with fixed (manually set) axis ranges and two cursors.
//
// The cursors must be told apart at a glance on the line, so they differ in colour, line style
// and marker shape:
//   cursor 1, the set point:  blue dashed cross-hair with a hollow square;
//   cursor 2, the live point: red solid cross-hair with a filled circle, drawn on top.
// Cross-hairs span the plot area; anything outside the ranges is clipped to the plot area.
class XyGraph : public QWidget {
    Q_OBJECT
public:
    static constexpr int CursorCount = 2;

    explicit XyGraph(QWidget* parent = nullptr);

    // The x name is drawn below the plot, the y name rotated at its left.
    void setAxisNames(const QString& xName, const QString& yName);
    QString xAxisName() const { return m_xName; }
    QString yAxisName() const { return m_yName; }

    // Manual scaling; the default is 0..100 on both axes. low > high is swapped, non-finite
    // limits are ignored. low == high is accepted and shown as a span of 1 around that value.
    void setXRange(double low, double high);
    void setYRange(double low, double high);
    double xMin() const { return m_x.low; }
    double xMax() const { return m_x.high; }
    double yMin() const { return m_y.low; }
    double yMax() const { return m_y.high; }

    // cursor 1 or 2, in axis units; both start at (0, 0). Non-finite positions are ignored.
    void setCursorPosition(int cursor, double x, double y);
    QPointF cursorPosition(int cursor) const;
    static QColor cursorColour(int cursor);

    QRect plotArea() const;
    // Axis units to widget pixels: the range corners map onto the plotArea() corners.
    QPointF toPixel(double x, double y) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Range {
        double low = 0;
        double high = 100;
        bool operator==(const Range&) const = default;
    };
    struct Layout {
        QRect area;
        QVector<double> xTicks;
        QVector<double> yTicks;
        int xDecimals = 0;
        int yDecimals = 0;
    };

    static bool setRange(Range& range, double low, double high);
    static Range shown(const Range& range);
    Layout layout() const;
    QPointF toPixel(double x, double y, const QRect& area) const;
    void drawCursor(QPainter& p, int cursor, const QRect& area) const;

    QString m_xName;
    QString m_yName;
    Range m_x;
    Range m_y;
    std::array<QPointF, CursorCount> m_cursors{};
    // Data changes are immediate; repaints follow at the display's pace.
    DisplayRefresh m_repaint;
};

} // namespace ui
