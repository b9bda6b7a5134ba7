#pragma once

#include <QComboBox>
#include <QTimer>

namespace ui {

// A text field with a drop-down list of earlier entries. The list is managed by code; typing or
// choosing an entry only sets the text. Commits on Enter, on leaving a changed field and on
// choosing an entry from the list.
class ComboTextField : public QComboBox {
    Q_OBJECT
public:
    ComboTextField(int maxLength, QWidget* parent = nullptr);

    QString text() const { return currentText(); }
    void setText(const QString& text);

Q_SIGNALS:
    void committed();

private:
    // Enter in the field also makes the combo box report an activation: one commit for both.
    void commit();
    QTimer m_sameGesture;
    QString m_lastCommitted;
};

} // namespace ui
