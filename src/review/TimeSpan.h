#pragma once

#include <QObject>

namespace review {

// The span of the time axis that every chart of the review window shows, and the cursor on it.
// Positions are seconds on the data files' scale (record::LocalSeconds, rows spread within their
// second).
class TimeSpan : public QObject {
    Q_OBJECT
public:
    // The shortest span shown: a few rows of a fast sensor.
    static constexpr double ShortestSpan = 0.01;

    // The whole run: what a double click shows.
    void setWhole(double first, double end);
    double wholeFirst() const { return m_wholeFirst; }
    double wholeEnd() const { return m_wholeEnd; }

    double from() const { return m_from; }
    double to() const { return m_to; }
    void show(double from, double to);
    void showWhole();
    // Makes the span `factor` times as long, keeping `position` where it is on the axis.
    void zoomAround(double position, double factor);
    void panBy(double seconds);

    bool hasCursor() const { return m_hasCursor; }
    double cursor() const { return m_cursor; }
    void setCursor(double position);

Q_SIGNALS:
    void spanChanged();
    void cursorChanged();

private:
    double m_wholeFirst = 0;
    double m_wholeEnd = 1;
    double m_from = 0;
    double m_to = 1;
    bool m_hasCursor = false;
    double m_cursor = 0;
};

} // namespace review
