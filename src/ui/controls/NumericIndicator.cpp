#include "ui/controls/NumericIndicator.h"

#include "ui/controls/IndicatorField.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ui {

NumericIndicator::NumericIndicator(const QString& caption, QWidget* parent)
    : QWidget(parent), m_caption(new QLabel(caption, this)), m_display(new IndicatorField(this)),
      m_refresh(this, [this] { showPending(); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    m_caption->setAutoFillBackground(true);
    m_caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A screen reader names the value by its caption.
    setAccessibleName(caption);
    m_display->setAccessibleName(caption);
    layout->addWidget(m_caption);
    layout->addWidget(m_display);
    showPending();
}

QString NumericIndicator::textOf(double value) {
    return QString::number(value, 'f', 0);
}

void NumericIndicator::setValue(double value) {
    if (value == m_value)
        return;
    m_value = value;
    m_refresh.request();
}

void NumericIndicator::setCaptionBackground(const QColor& colour) {
    if (colour == m_marking)
        return;
    m_marking = colour;
    m_refresh.request();
}

void NumericIndicator::showPending() {
    // A fast sensor repeats values often; an unchanged text costs no repaint.
    m_display->setText(text());
    // A palette change is costly, so only real ones.
    if (m_caption->palette().color(QPalette::Window) != m_marking) {
        QPalette p = m_caption->palette();
        p.setColor(QPalette::Window, m_marking);
        m_caption->setPalette(p);
    }
}

} // namespace ui

#include "moc_NumericIndicator.cpp"
