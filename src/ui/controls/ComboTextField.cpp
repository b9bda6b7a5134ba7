#include "ui/controls/ComboTextField.h"

#include <QLineEdit>

namespace ui {

ComboTextField::ComboTextField(int maxLength, QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(10);
    lineEdit()->setMaxLength(maxLength);
    m_sameGesture.setSingleShot(true);
    connect(lineEdit(), &QLineEdit::editingFinished, this, &ComboTextField::commit);
    connect(this, &QComboBox::activated, this, &ComboTextField::commit);
}

void ComboTextField::commit() {
    if (m_sameGesture.isActive() && m_lastCommitted == text())
        return;
    m_lastCommitted = text();
    m_sameGesture.start(0);
    Q_EMIT committed();
}

void ComboTextField::setText(const QString& text) {
    lineEdit()->setText(text);
}

} // namespace ui
