#pragma once

#include "ui/charts/ChartScale.h"
#include "ui/toolkit/DisplayRefresh.h"

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>
#include <array>
#include <span>

namespace ui {

// History of the last PointsPerTrace samples of two traces: trace 1 is the measured value, trace
// 2 its tolerance. The oldest sample is drawn at the left, the newest at the right.
//
// The y axis scales itself at every plot(): it always includes 0 and every finite sample, is
// rounded out to a 1/2/5 x 10^n tick step and spans at least 10 (a flat history at 0 shows
// 0..10). Non-finite samples are kept as given but leave a gap in the trace.
//
// Default trace colours are dark blue (measured) and near-black green (tolerance): both stay
// legible on the window background and on the red plot background that marks an
// out-of-tolerance value.
class StripChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int TraceCount = 2;
    static constexpr int PointsPerTrace = 1000;
    static constexpr int ValueCount = TraceCount * PointsPerTrace;
    static constexpr double MinimumSpan = 10.0;
    // The default colours of the measured value and of its tolerance.
    static constexpr QRgb MeasuredColour = qRgb(0, 0, 160);
    static constexpr QRgb ToleranceColour = qRgb(0, 60, 0);

    explicit StripChart(QWidget* parent = nullptr);

    // Replaces the whole history. Values are interleaved: value 2k is sample k of trace 1, value
    // 2k+1 sample k of trace 2, k = 0 (oldest) .. 999 (newest). Exactly ValueCount values are
    // required; anything else is rejected with a warning and the chart keeps what it shows.
    void plot(std::span<const double> interleaved);
    // Adds the newest sample of both traces; the oldest leaves the chart. Costs the same however
    // long the history, so a fast sensor can append every measurement.
    void appendSample(double trace1, double trace2);
    // Sets every sample to 0.
    void clear();
    // trace 1 or 2, index 0..999; 0 for an invalid trace or index.
    double sample(int trace, int index) const;

    // Qt::transparent (the default) lets the widget's own background show.
    void setPlotBackground(const QColor& colour);
    QColor plotBackground() const { return m_background; }
    void setTraceColour(int trace, const QColor& colour);
    QColor traceColour(int trace) const;
    void setTraceLineWidth(int trace, int width); // default 1
    int traceLineWidth(int trace) const;
    void setYAxisName(const QString& name); // drawn rotated at the left; empty for none
    QString yAxisName() const { return m_yAxisName; }

    // The y range currently shown, as computed at the last plot().
    double yMin() const;
    double yMax() const;

    // Where samples are drawn, in widget coordinates. Values are kept a few pixels clear of its
    // top and bottom edges so that a trace at the range limit does not merge with the frame.
    QRect plotArea() const;
    // The pixel a sample is drawn at (its polyline vertex); for tests and hit testing. y is NaN for
    // a sample that is not finite.
    QPointF samplePosition(int trace, int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Trace {
        QColor colour;
        int width = 1;
    };

    void dataChanged();
    void updateScale() const;
    void updateGeometryCache() const;
    QRect computePlotArea() const;
    double valueToY(double value, const QRect& area) const;
    double sampleX(int index, const QRect& area) const;
    static bool validTrace(int trace, const char* where);

    // Where sample `index` (0 = oldest) of `trace` lies in m_values.
    std::size_t valueIndex(int trace, int index) const;

    // A ring of samples: pair k of m_values holds sample (k - m_oldest) mod PointsPerTrace.
    std::array<double, ValueCount> m_values{};
    int m_oldest = 0;
    std::array<Trace, TraceCount> m_traces;
    QColor m_background = Qt::transparent;
    QString m_yAxisName;
    // Data changes are immediate; repaints follow at the display's pace.
    DisplayRefresh m_repaint;

    // Derived from the samples, widget size and font; rebuilt lazily so that plot() stays cheap
    // and a burst of plots between two repaints builds the polylines once.
    mutable bool m_scaleDirty = true;
    mutable bool m_polylinesDirty = true;
    mutable chartscale::ValueAxis m_axis;
    mutable QRect m_area;
    // Pixel polylines per trace, split where a sample is not finite.
    mutable std::array<QVector<QPolygonF>, TraceCount> m_runs;

    // The axis around the plot (tick labels and marks, frame, axis name) changes only with the
    // scale, the size and the look; its text costs most of a repaint, so it is drawn once into a
    // picture and then copied while the samples move.
    struct AxisPictureKey {
        QSize size;
        qreal pixelRatio = 0;
        double low = 0, high = 0;
        QVector<double> ticks;
        qint64 paletteKey = 0;
        QString font;
        QString name;
        bool operator==(const AxisPictureKey&) const = default;
    };
    AxisPictureKey m_axisPictureKey;
    QPixmap m_axisPicture;
};

} // namespace ui
