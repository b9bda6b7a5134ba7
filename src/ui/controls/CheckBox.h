#pragma once

#include <QCheckBox>

namespace ui {

// A check box holding the integer 0 or 1.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(const QString& caption, QWidget* parent = nullptr);

    int value() const { return isChecked() ? 1 : 0; }
    // Any value other than 0 ticks the box.
    void setValue(int value) { setChecked(value != 0); }
};

} // namespace ui
