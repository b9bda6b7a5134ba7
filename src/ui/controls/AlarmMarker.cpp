/*
 * Draws a small badge in one of two reds and swaps them on a repeating timer. Showing the widget
 * starts the timer and hiding it stops it, so a hidden marker causes no wake-ups. The timer
 * handler flips m_lit and asks for a repaint, and paintEvent() picks its fill colour from that
 * flag.
 */
#include "ui/controls/AlarmMarker.h"

#include <QMouseEvent>
#include <QPainter>

namespace ui {

namespace {

const QColor LitColour(220, 30, 30);
const QColor DarkColour(120, 20, 20);

} // namespace

AlarmMarker::AlarmMarker(QWidget* parent) : QWidget(parent) {
    setFixedSize(Size);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("A run rule raised an alarm: click to see it under View > Run Statistics"));
    setAccessibleName(tr("Alarm"));
    // It paints every pixel of its own (its corners in the background it stands on), so a blink
    // repaints the marker alone, not the tab bar beside it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_blink.setInterval(BlinkMs);
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_lit = !m_lit;
        update();
    });
}

void AlarmMarker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_lit ? LitColour : DarkColour);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, tr("SPC"));
}

void AlarmMarker::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the badge before release emits nothing, as with a push button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void AlarmMarker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing opens with the bright look for one full interval, whatever the state was at
    // hiding.
    m_lit = true;
    m_blink.start();
}

void AlarmMarker::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_blink.stop();
}

} // namespace ui

#include "moc_AlarmMarker.cpp"
