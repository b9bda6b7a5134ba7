#include "ui/controls/NumericIndicator.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ui {

NumericIndicator::NumericIndicator(const QString& caption, QWidget* parent)
    : QWidget(parent), m_caption(new QLabel(caption, this)), m_display(new QLineEdit(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    m_caption->setAutoFillBackground(true);
    m_caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_display->setReadOnly(true);
    m_display->setFocusPolicy(Qt::NoFocus);
    m_display->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A screen reader names the value by its caption.
    setAccessibleName(caption);
    m_display->setAccessibleName(caption);
    layout->addWidget(m_caption);
    layout->addWidget(m_display);
    setCaptionBackground(Qt::transparent);
    setValue(0);
}

void NumericIndicator::setValue(double value) {
    m_value = value;
    // A fast sensor repeats values often; an unchanged text costs no relayout and no repaint.
    const QString text = QString::number(value, 'f', 0);
    if (m_display->text() != text)
        m_display->setText(text);
}

void NumericIndicator::setCaptionBackground(const QColor& colour) {
    // The marking is set with every measurement; a palette change is costly, so only real ones.
    if (captionBackground() == colour)
        return;
    QPalette p = m_caption->palette();
    p.setColor(QPalette::Window, colour);
    m_caption->setPalette(p);
}

QColor NumericIndicator::captionBackground() const {
    return m_caption->palette().color(QPalette::Window);
}

} // namespace ui
