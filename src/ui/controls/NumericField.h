#pragma once

#include "ui/controls/ChangeOrigin.h"

#include <QSpinBox>

namespace ui {

// An integer entry field. Commits when the operator confirms a typed value or steps it with the
// arrows, keys or wheel, and when assistive technology sets its value; setValue() from code never
// commits (code uses it, not QSpinBox's own). A read-only field shows what the program gives it
// and takes nothing from anywhere else.
class NumericField : public QSpinBox {
    Q_OBJECT
public:
    NumericField(int minimum, int maximum, QWidget* parent = nullptr);

    void setValue(int value);
    // A read-only field shows a value without arrows and takes no input.
    void setIndicator(bool indicator);

Q_SIGNALS:
    void committed();

public:
    void stepBy(int steps) override;

protected:
    bool event(QEvent* event) override;

private:
    void changed();

    std::shared_ptr<ChangeOrigin> m_origin = std::make_shared<ChangeOrigin>();
    int m_programValue = 0;
};

} // namespace ui
