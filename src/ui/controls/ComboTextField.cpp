/*
 * Reports a commit when editing finishes, when an entry is activated, or when the text changes
 * while neither program nor input scope is open. Program changes are marked by setText() and by
 * the entry model's signals, and the control's own events by event(), all through the one m_origin
 * shared with the line edit.
 */
#include "ui/controls/ComboTextField.h"

#include <QAbstractItemModel>
#include <QLineEdit>

namespace ui {

ComboTextField::ComboTextField(int maxLength, QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setLineEdit(new InputLineEdit(m_origin, this));
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(10);
    lineEdit()->setMaxLength(maxLength);
    m_sameGesture.setSingleShot(true);
    connect(lineEdit(), &QLineEdit::editingFinished, this, &ComboTextField::commit);
    connect(this, &QComboBox::activated, this, &ComboTextField::commit);
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        if (m_origin->external())
            commit();
    });
    // Adding or removing entries can change the text: that is the program's doing. The combo box
    // reacts to each change before these ends are reached.
    const QAbstractItemModel* entries = model();
    // The handlers hold their own reference to the counter, so they need nothing from the field
    // itself.
    const auto begins = [origin = m_origin] {
        origin->programChangeBegins();
    };
    const auto ends = [origin = m_origin] {
        origin->programChangeEnds();
    };
    connect(entries, &QAbstractItemModel::rowsAboutToBeInserted, this, begins);
    connect(entries, &QAbstractItemModel::rowsInserted, this, ends);
    connect(entries, &QAbstractItemModel::rowsAboutToBeRemoved, this, begins);
    connect(entries, &QAbstractItemModel::rowsRemoved, this, ends);
    connect(entries, &QAbstractItemModel::modelAboutToBeReset, this, begins);
    connect(entries, &QAbstractItemModel::modelReset, this, ends);
}

void ComboTextField::commit() {
    // The zero-interval timer stays active until control returns to the event loop. Enter on "abc"
    // commits at editingFinished; the activation that follows finds the same text and is dropped.
    if (m_sameGesture.isActive() && m_lastCommitted == text())
        return;
    m_lastCommitted = text();
    m_sameGesture.start(0);
    Q_EMIT committed();
}

void ComboTextField::setText(const QString& text) {
    m_origin->byProgram([&] { lineEdit()->setText(text); });
}

bool ComboTextField::event(QEvent* event) {
    return m_origin->byInput([&] { return QComboBox::event(event); });
}

} // namespace ui

#include "moc_ComboTextField.cpp"
