#pragma once

#include "ui/controls/ChangeOrigin.h"

#include <QCheckBox>

namespace ui {

// A check box holding the integer 0 or 1. Commits when the operator ticks or clears it, by mouse,
// key or assistive technology; setValue() from code never commits.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(const QString& caption, QWidget* parent = nullptr);

    int value() const { return isChecked() ? 1 : 0; }
    // Any value other than 0 ticks the box.
    void setValue(int value);

Q_SIGNALS:
    void committed();

protected:
    bool event(QEvent* event) override;

private:
    ChangeOrigin m_origin;
};

} // namespace ui
