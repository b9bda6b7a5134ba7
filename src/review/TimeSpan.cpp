/*
 * Keeps the visible span and the cursor that the charts share. Zooming, panning and showing the
 * whole run all go through show(), which fits the request into the run and signals only a real
 * change.
 */
#include "review/TimeSpan.h"

#include <algorithm>

namespace review {

// Moves neither the span in view nor the cursor and emits nothing; the next show() applies the new
// limits.
void TimeSpan::setWhole(double first, double end) {
    m_wholeFirst = first;
    m_wholeEnd = std::max(end, first + ShortestSpan);
}

void TimeSpan::show(double from, double to) {
    // Never longer than the whole run, never shorter than the shortest span, kept inside the run.
    const double whole = m_wholeEnd - m_wholeFirst;
    double length = std::clamp(to - from, std::min(ShortestSpan, whole), whole);
    from = std::clamp(from, m_wholeFirst, m_wholeEnd - length);
    if (from == m_from && from + length == m_to)
        return;
    m_from = from;
    m_to = from + length;
    Q_EMIT spanChanged();
}

void TimeSpan::showWhole() {
    show(m_wholeFirst, m_wholeEnd);
}

// Span 0 to 100, position 25, factor 0.8: the new span is 5 to 85, with 25 still a quarter along.
void TimeSpan::zoomAround(double position, double factor) {
    show(position - (position - m_from) * factor, position + (m_to - position) * factor);
}

void TimeSpan::panBy(double seconds) {
    show(m_from + seconds, m_to + seconds);
}

void TimeSpan::setCursor(double position) {
    m_hasCursor = true;
    m_cursor = std::clamp(position, m_wholeFirst, m_wholeEnd);
    Q_EMIT cursorChanged();
}

} // namespace review

#include "moc_TimeSpan.cpp"
