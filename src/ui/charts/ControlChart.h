#pragma once

#include "station/ControlChart.h"
#include "ui/charts/ChartScale.h"

#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

namespace ui {

// The control charts of Delta C as an SPC package draws them, one above the other on a common
// axis of measurements: the individuals chart (the points, the centre line CL and the control
// limits UCL and LCL, the points of raised tests marked red and named in a tooltip), under it
// the moving-range chart (MR and its upper limit) and, when asked for, the EWMA chart with its
// widening limits.
class ControlChart : public QWidget {
    Q_OBJECT
public:
    enum class Part { Individuals, MovingRange, Ewma };

    explicit ControlChart(QWidget* parent = nullptr);

    void setChart(const station::ChartLines& lines, std::vector<station::ChartPoint> points,
                  bool showEwma);
    void setAxisName(const QString& name);

    const std::vector<station::ChartPoint>& points() const { return m_points; }
    const station::ChartLines& lines() const { return m_lines; }
    bool showsEwma() const { return m_showEwma; }
    // Where a part is drawn, and where point i is drawn in it (widget coordinates); an empty
    // rectangle for a part not shown.
    QRect area(Part part) const;
    QPointF pointPosition(Part part, int i) const;
    // The point nearest to x within a few pixels, or -1.
    int pointAt(int x) const;
    // The tooltip of point i: its record, its Delta C and the tests it raised, in words.
    QString pointText(int i) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    chartscale::ValueAxis axisOf(Part part) const;
    double valueOf(Part part, int i) const;
    void paintPart(QPainter& painter, Part part) const;

    station::ChartLines m_lines;
    std::vector<station::ChartPoint> m_points;
    bool m_showEwma = false;
    QString m_axisName;
};

} // namespace ui
