#pragma once

#include "ui/controls/ChangeOrigin.h"

#include <QComboBox>
#include <QTimer>

namespace ui {

// A text field with a drop-down list of earlier entries. The list is managed by code; typing or
// choosing an entry only sets the text. Commits on Enter, on leaving a changed field, on choosing
// an entry from the list and when assistive technology sets the text; setText() and changes of
// the list never commit.
class ComboTextField : public QComboBox {
    Q_OBJECT
public:
    ComboTextField(int maxLength, QWidget* parent = nullptr);

    QString text() const { return currentText(); }
    void setText(const QString& text);

Q_SIGNALS:
    void committed();

protected:
    bool event(QEvent* event) override;

private:
    // Enter in the field also makes the combo box report an activation, and choosing an entry
    // sets the text before it does: one commit for each gesture.
    void commit();

    QTimer m_sameGesture;
    QString m_lastCommitted;
    std::shared_ptr<ChangeOrigin> m_origin = std::make_shared<ChangeOrigin>();
};

} // namespace ui
