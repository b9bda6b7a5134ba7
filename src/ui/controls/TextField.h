#pragma once

#include "ui/controls/ChangeOrigin.h"

#include <QLineEdit>

namespace ui {

// A text entry field. Commits when the operator confirms typed text (Enter, and, unless it commits
// on Enter only, leaving a changed field) and when assistive technology sets its text; setText()
// and clear() from code never commit (code uses these, not QLineEdit's own, which is the way the
// accessible interface takes). A read-only field shows what the program gives it and takes nothing
// from anywhere else.
class TextField : public QLineEdit {
    Q_OBJECT
public:
    enum class CommitOn { EnterOrLeaving, Enter };
    TextField(int maxLength, CommitOn commitOn, QWidget* parent = nullptr);

    void setText(const QString& text);
    void clear() { setText(QString()); }

Q_SIGNALS:
    void committed();

protected:
    bool event(QEvent* event) override;

private:
    void changed();

    ChangeOrigin m_origin;
    QString m_programText;
};

} // namespace ui
