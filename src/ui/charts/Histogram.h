#pragma once

#include "station/ControlChart.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <vector>

namespace ui {

// Bars of equal width over a value axis, with vertical marks (limits) drawn across them. The x
// axis spans the bars and every mark; the y axis runs from 0 to the highest bar.
class Histogram : public QWidget {
    Q_OBJECT
public:
    struct Mark {
        double value = 0;
        QColor colour;
        QString label;
        Qt::PenStyle style = Qt::SolidLine;
    };

    explicit Histogram(QWidget* parent = nullptr);

    // Bar i covers [lower + i * width, lower + (i + 1) * width). No counts, no bars.
    void setBars(double lower, double width, std::vector<qint64> counts);
    void setMarks(std::vector<Mark> marks);
    void setAxisName(const QString& name);

    const std::vector<qint64>& counts() const { return m_counts; }
    const std::vector<Mark>& marks() const { return m_marks; }
    // Where bar i and a value on the x axis are drawn, in widget coordinates.
    QRectF barRect(int i) const;
    double xOf(double value) const;
    QRect plotArea() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double axisLow() const;
    double axisHigh() const;
    qint64 highestCount() const;

    double m_lower = 0;
    double m_width = 1;
    std::vector<qint64> m_counts;
    std::vector<Mark> m_marks;
    QString m_axisName;
};

// The marks of a Delta C histogram: the tolerance T and the control chart's centre line and limits.
std::vector<Histogram::Mark> histogramMarks(const station::ChartLines& lines,
                                            std::optional<double> tolerance);

} // namespace ui
