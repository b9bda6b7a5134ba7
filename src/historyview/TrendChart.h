#pragma once

#include <QString>
#include <QWidget>
#include <vector>

namespace historyview {

// One figure per run in time, painted with QPainter: a point per run joined by a line, the value
// axis of the shared chart scale, the first and last run's dates below, and reference lines (the
// usual Cpk demands) dashed across.
class TrendChart : public QWidget {
    Q_OBJECT
public:
    struct Point {
        qint64 ms = 0; // the run's start, UTC
        double value = 0;
    };
    struct Reference {
        double value = 0;
        QString label;
    };

    explicit TrendChart(QWidget* parent = nullptr);

    void setTrend(const QString& name, std::vector<Point> points,
                  std::vector<Reference> references);
    const std::vector<Point>& points() const { return m_points; }

    QSize sizeHint() const override { return {640, 240}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    std::vector<Point> m_points;
    std::vector<Reference> m_references;
};

} // namespace historyview
