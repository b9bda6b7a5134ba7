#pragma once

#include <QString>
#include <type_traits>

// Reading and showing a value in a control, whatever its kind: text controls (text()/setText())
// hold texts, the others (value()/setValue()) whole numbers, which a flag takes as on when not 0
// and an enumeration takes as they are. Bindings between panels and the values behind them visit
// (control, value) pairs with one of these.
namespace ui {

// Takes each visited control's value into its value.
struct ReadFromControls {
    template <typename Control, typename Value>
    void operator()(const Control* control, Value& value) const {
        if constexpr (std::is_same_v<Value, QString>)
            value = control->text();
        else
            value = static_cast<Value>(control->value());
    }
};

// Shows each visited value in its control.
struct ShowInControls {
    template <typename Control, typename Value>
    void operator()(Control* control, const Value& value) const {
        if constexpr (std::is_same_v<Value, QString>)
            control->setText(value);
        else
            control->setValue(value);
    }
};

} // namespace ui
