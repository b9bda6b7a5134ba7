/*
 * Holds its background as the palette's Window colour, which Qt paints because autoFillBackground
 * is on; it starts as the Base colour, as in an entry field, until setTextBackground() replaces
 * it.
 */
#include "ui/controls/TextIndicator.h"

namespace ui {

TextIndicator::TextIndicator(QWidget* parent) : QLabel(parent) {
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setMargin(2);
    setAutoFillBackground(true);
    setTextBackground(palette().color(QPalette::Base));
}

void TextIndicator::setTextBackground(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
}

QColor TextIndicator::textBackground() const {
    return palette().color(QPalette::Window);
}

} // namespace ui

#include "moc_TextIndicator.cpp"
