#pragma once

#include <QSpinBox>

namespace ui {

// An integer entry field. Commits when the operator confirms a typed value or steps it with the
// arrows, keys or wheel; setValue() from code never commits.
class NumericField : public QSpinBox {
    Q_OBJECT
public:
    NumericField(int minimum, int maximum, QWidget* parent = nullptr);

    // A read-only field shows a value without arrows and takes no input.
    void setIndicator(bool indicator);

Q_SIGNALS:
    void committed();

public:
    void stepBy(int steps) override;
};

} // namespace ui
