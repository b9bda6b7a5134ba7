#pragma once

#include "review/ReviewedFile.h"
#include "review/TimeSpan.h"
#include "station/StationState.h"
#include "ui/charts/ChartScale.h"

#include <QWidget>
#include <optional>

namespace review {

// One saved item of one data file over the shown span of the time axis. Each pixel column shows
// the smallest and largest value of its rows (from the file's min/max index), so a chart of
// millions of rows costs what one of a thousand does; a span of fewer rows than pixels shows the
// rows themselves. The wheel zooms around the pointer, dragging pans, a double click shows the
// whole run, and the pointer sets the cursor.
class RunChart : public QWidget {
    Q_OBJECT
public:
    RunChart(const ReviewedFile& file, station::DataItem item, TimeSpan& span,
             QWidget* parent = nullptr);

    station::DataItem item() const { return m_item; }
    // The plot area, and where a position of the time axis lies in it.
    QRect plotArea() const;
    double positionAtX(double x) const;
    double xOfPosition(double position) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Layout {
        ui::chartscale::ValueAxis axis;
        QRect area;
    };
    Layout layout() const;
    double xOf(double position, const QRect& area) const;
    // The tolerance of Delta C, or the set value of X s, Y i and INT M.
    std::optional<double> referenceValue() const;
    void drawTimeAxis(QPainter& p, const QRect& area) const;
    void drawRows(QPainter& p, const Layout& layout, qint64 first, qint64 end) const;
    void drawColumns(QPainter& p, const Layout& layout) const;

    const ReviewedFile& m_file;
    station::DataItem m_item;
    int m_column;
    TimeSpan& m_span;
    std::optional<double> m_dragFrom; // the pointer's x where a drag began
};

} // namespace review
