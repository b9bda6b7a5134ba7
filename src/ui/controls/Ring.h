#pragma once

#include <QComboBox>
#include <type_traits>

namespace ui {

// A selector of fixed options, each with the integer value it stands for. It keeps any value it
// is given, also one that is not among its options (a loaded file may hold one), so that the value
// is never lost; such a value shows as an empty selection.
class Ring : public QComboBox {
    Q_OBJECT
public:
    explicit Ring(QWidget* parent = nullptr);

    void addOption(const QString& caption, int value);
    template <typename Enum>
    requires std::is_enum_v<Enum>
    void addOption(const QString& caption, Enum value) {
        addOption(caption, static_cast<int>(value));
    }
    int value() const;
    void setValue(int value);
    // An enumeration whose numbers are the options' values.
    template <typename Enum>
    requires std::is_enum_v<Enum>
    void setValue(Enum value) { setValue(static_cast<int>(value)); }

    // A read-only ring shows its value and takes no input.
    void setIndicator(bool indicator);
    bool isIndicator() const { return m_indicator; }

protected:
    void showPopup() override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int m_value = 0;
    bool m_indicator = false;
};

} // namespace ui
